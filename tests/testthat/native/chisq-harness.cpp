// Test-only entry into the chi-square tail functions, which the package
// reaches only from inside the LD engine.
#include "ldengine/chisq.h"
#include "ldengine/engineError.h"

#include <cstring>

extern "C" void chisqHarness(int *function, double *a, double *x, int *n,
                             double *result, char **message)
{
    for (int i = 0; i < *n; i++) {
        try {
            switch (*function) {
            case 0: result[i] = chidist(x[i], a[i]); break;
            case 1: result[i] = gammq(a[i], x[i]); break;
            default: result[i] = gammln(x[i]); break;
            }
        } catch (const EngineError &error) {
            std::strncpy(message[0], error.what(), 99);
            return;
        }
    }
}
