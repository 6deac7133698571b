// The engine's own fit behind the fitters' interface (pairFit.h), kept apart
// from the fast fit so that the latter builds without R.

#include "ldengine/Varnel.h"
#include "ldengine/pairFit.h"

PairStatistics statisticsOf(const Varnel &engine)
{
    PairStatistics s;
    s.nAlleles[0] = engine.nAlleles[0];
    s.nAlleles[1] = engine.nAlleles[1];
    for (int j = 0; j < 2; j++) {
        s.presentClasses[j] = 0;
        // Each comparison adds 0 or 1, so an allele listed with frequency 0 is not counted: 0.6,
        // 0.4, 0 gives 2.
        for (int a = 0; a < engine.nAlleles[j]; a++)
            s.presentClasses[j] += engine.alleleFrequencies[j][a] > 0.0;
    }
    s.nTyped = engine.nTyped;
    s.df0 = engine.df0;
    s.df1 = engine.df1;
    s.chiSq = engine.chiSq;
    s.pValue = engine.pValue;
    s.lod = engine.lod;
    s.dPrime = engine.dPrime;
    s.d = engine.d;
    s.delta2 = engine.delta2;
    s.delta = engine.delta;
    return s;
}

// All pairs of the row pass through the one engine, so each result is copied into out[k] before
// the next selection replaces it. A rejected pair leaves out[k] untouched, so accepted[k] must be
// read first.
void EngineFitter::fitRow(int first, const int *seconds, int count, PairStatistics *out,
                          bool *accepted)
{
    for (int k = 0; k < count; k++) {
        int pair[2] = {first, seconds[k]};
        // Selection has to precede TheWorks, which takes no arguments and works on the pair the
        // engine holds.
        accepted[k] = engine.SelectMarkers(pair, genotypes, nIndividuals, stride, 2);
        if (!accepted[k])
            continue;
        engine.TheWorks();
        out[k] = statisticsOf(engine);
    }
}
