#include "ldengine/dPrimeBounds.h"

#include "ldengine/engineError.h"

void dPrimeBounds(const int *, double, double *, double *)
{
    throw EngineError("bounds of D' are not available in this build");
}
