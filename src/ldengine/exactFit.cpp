#include "ldengine/exactFit.h"

#include "ldengine/engineError.h"

void fitTwoAlleleExactly(const int *, PairStatistics *)
{
    throw EngineError("exact fits are not available in this build");
}
