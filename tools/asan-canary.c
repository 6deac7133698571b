/* A deliberate one-past-the-end heap write, built with the same flags as the
 * package and loaded into the same R set-up: if the sanitizer run cannot
 * report this, its silence about the package means nothing. The pointer is
 * volatile so that the optimiser keeps the store. */
#include <stdlib.h>

void canaryOverflow(int *n)
{
    int *volatile cells = malloc(sizeof(int) * (size_t)*n);
    cells[*n] = *n;
    *n = cells[0];
    free(cells);
}
