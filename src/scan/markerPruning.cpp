// The scans of ldPruneScan and alleleCounts (entries/selectionEntries.cpp): the
// greedy pruning of ldPrune() and the allele counts of alleleFrequencies(), on
// a genotype matrix or on the two-bit .bed blocks of a readPlink() object (in
// memory or in the file), as the scans read them (genotypeColumns.h).
//
// Pruning, on each chromosome (its markers in position order): a window of
// 'window' markers, or of the markers within 'window' bases of its first,
// starts at every 'step'-th marker. Within a window, passes are made until
// one removes nothing: in a pass each marker i still kept, in order, is
// compared with the later markers j still kept that it has not yet been
// compared with, in order, up to the first pair whose r2 exceeds the
// threshold; of that pair i is removed if its minor allele frequency is
// the smaller, j otherwise (on a tie too), and the pass goes on with the
// next i. A window thus compares each pair once, only pairs reaching
// past what the previous window compared.
// Markers without variation (a minor allele frequency of 0, or none typed)
// carry no LD and are removed before any window; markers of more than two
// alleles are never compared, so always kept. Chromosomes run in parallel; the result
// does not depend on the thread count.

#include "scan/selectionScans.h"
#include "host/host.h"
#include "ldengine/genotypeCorrelation.h"
#include "ldengine/pairFit.h"
#include "ldengine/twoAlleleKernel.h"
#include "scan/genotypeColumns.h"
#include "scan/scanSteps.h"
#include "scan/selectionFit.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {


// The r2 of the pairs (first, seconds[k]), k < count <= kernelBatchCapacity.
class PairR2 {
public:
    PairR2(const MarkerPanel &panel, bool haplotype, KernelPath path)
        : panel(panel), haplotype(haplotype), path(path)
    {
        if (haplotype)
            fitter.reset(new PairFitter(panel, selectionFit(path)));
    }

    void compute(int first, const int *seconds, int count, double *r2)
    {
        if (haplotype) {
            fitter->fitRow(first, seconds, count, fits, accepted);
            for (int k = 0; k < count; k++)
                r2[k] = accepted[k] ? fits[k].delta2 : std::nan("");
            return;
        }
        genotypeTables(path, panel, first, seconds, count, tables);
        double r;
        for (int k = 0; k < count; k++)
            genotypeCorrelation(tables[k], &r, &r2[k]);
    }

private:
    const MarkerPanel &panel;
    bool haplotype;
    KernelPath path;
    std::unique_ptr<PairFitter> fitter;
    int tables[kernelBatchCapacity][9];
    PairStatistics fits[kernelBatchCapacity];
    bool accepted[kernelBatchCapacity];
};

// Whether marker j, rather than i, goes when the pair is in LD: unless i's
// minor allele frequency is the smaller, however slightly, as PLINK decides.
// The frequencies are quotients of allele counts, each rounded once, so
// equal fractions are equal numbers and unequal ones keep their order.
bool secondGoes(double mafFirst, double mafSecond)
{
    return !(mafFirst < mafSecond);
}

// The window of marker ranks [start, end) that starts at rank 'start' of a
// chromosome's n markers in position order.
int windowEnd(int start, const int *positions, int n, const PruneRule &rule)
{
    if (rule.bases) {
        long long last = static_cast<long long>(positions[start]) + rule.window;
        return static_cast<int>(std::upper_bound(positions + start, positions + n, last) -
                                positions);
    }
    return static_cast<int>(std::min<long long>(n, static_cast<long long>(start) + rule.window));
}

// The minor allele frequency of a marker kept as bit planes: the typed copies
// not of the most common allele over the typed copies, one rounded quotient
// (two-bit genotypes type both copies or none), 0 when none is typed.
double planeFrequency(const MarkerPanel &panel, int slot)
{
    long long genotypes[3] = {0, 0, 0};
    for (int c = 0; c < 3; c++) {
        const std::uint64_t *plane = panel.planes(slot) + c * panel.planeWords();
        for (int w = 0; w < panel.nWords(); w++)
            genotypes[c] += static_cast<long long>(std::bitset<64>(plane[w]).count());
    }
    long long copies = 2 * (genotypes[0] + genotypes[1] + genotypes[2]);
    long long allele1 = 2 * genotypes[0] + genotypes[1];
    long long mostCommon = std::max(allele1, copies - allele1);
    return copies > 0 ? static_cast<double>(copies - mostCommon) / copies : 0.0;
}

// The genotypes of one chromosome's markers a run of ranks at a time, so that
// a prune holds a few windows of them rather than the whole input (a .bed is
// read a run at a time): cover() lays out the ranks from a window's start
// on, as many as the capacity, when the window reaches past the run laid
// out. A capacity of at least twice the longest window reads each marker at
// most about twice.
class ChromosomeRun {
public:
    ChromosomeRun(const GenotypeColumns &genotypes, const int *markers, int n, int capacity,
                  const PruneRule &rule, double *maf, bool countFrequencies, unsigned char *kept)
        : genotypes(genotypes), markers(markers), n(n), capacity(capacity), rule(rule),
          maf(maf), countFrequencies(countFrequencies), kept(kept)
    {
    }

    // Makes ranks start .. end - 1 available (end - start <= capacity).
    // Markers without variation are removed as they are first laid out,
    // before any window compares them; so are those of ranks no window
    // holds (a step longer than the window), laid out for that alone.
    void cover(int start, int end)
    {
        if (count > 0 && start >= base && end <= base + count)
            return;
        while (screened < start)
            layOut(screened, std::min(capacity, start - screened));
        layOut(start, std::min(capacity, n - start));
    }

    int slot(int rank) const { return rank - base; }
    const MarkerPanel &markerPanel() const { return *panel; }
    PairR2 &pairR2() { return *pairs; }

private:
    void layOut(int start, int length)
    {
        pairs.reset();
        base = start;
        count = length;
        panel.reset(new MarkerPanel(genotypes.nIndividuals(), count));
        genotypes.layOut(*panel, 0, markers + start, count);
        for (int k = 0; k < count; k++) {
            int m = markers[start + k];
            if (countFrequencies && panel->hasPlanes(k))
                maf[m] = planeFrequency(*panel, k);
            if (panel->classes(k) <= 2 && !(maf[m] > 0.0))
                kept[m] = 0;
        }
        pairs.reset(new PairR2(*panel, rule.haplotype, rule.kernelPath));
        screened = std::max(screened, start + count);
    }

    const GenotypeColumns &genotypes;
    const int *markers;
    int n;
    int capacity;
    const PruneRule &rule;
    double *maf;
    bool countFrequencies;
    unsigned char *kept;
    int screened = 0; // the ranks before it were laid out once
    int base = 0;
    int count = 0;
    std::unique_ptr<MarkerPanel> panel;
    std::unique_ptr<PairR2> pairs;
};

// One chromosome: markers[0 .. n - 1] in window order, their positions;
// maf[] and kept[] are indexed by marker.
void pruneChromosome(const int *markers, const int *positions, int n, double *maf,
                     bool countFrequencies, const GenotypeColumns &genotypes,
                     const PruneRule &rule, unsigned char *kept, UnitContext *context)
{
    if (n == 0)
        return;
    int longest = 0;
    for (int start = 0; start < n; start += rule.step) {
        int end = windowEnd(start, positions, n, rule);
        longest = std::max(longest, end - start);
        if (end >= n)
            break;
    }
    const int leastCapacity = 512;
    ChromosomeRun run(genotypes, markers, n, std::min(n, std::max(2 * longest, leastCapacity)),
                      rule, maf, countFrequencies, kept);
    // next[i]: the first partner of marker i not yet compared with it; every
    // partner before it was compared while both were kept.
    std::vector<int> next(n, 0);
    std::vector<int> candidates;
    std::vector<int> candidateRanks;
    double r2[kernelBatchCapacity];
    for (int start = 0; start < n; start += rule.step) {
        int end = windowEnd(start, positions, n, rule);
        run.cover(start, end);
        const MarkerPanel &panel = run.markerPanel();
        auto compared = [&](int rank) {
            return kept[markers[rank]] && panel.classes(run.slot(rank)) == 2;
        };
        for (int i = start; i < end; i++)
            next[i] = std::max(next[i], i + 1);
        bool removed = true;
        while (removed) {
            removed = false;
            for (int i = start; i < end; i++) {
                if (!compared(i))
                    continue;
                int first = markers[i];
                // partners in batches that grow, as a removal ends the row
                int batch = 8;
                bool rowEnded = false;
                while (!rowEnded && next[i] < end) {
                    candidates.clear();
                    candidateRanks.clear();
                    for (int j = next[i]; j < end && static_cast<int>(candidates.size()) < batch;
                         j++)
                        if (compared(j)) {
                            candidates.push_back(run.slot(j));
                            candidateRanks.push_back(j);
                        }
                    if (candidates.empty()) {
                        next[i] = end;
                        break;
                    }
                    int count = static_cast<int>(candidates.size());
                    run.pairR2().compute(run.slot(i), candidates.data(), count, r2);
                    next[i] = candidateRanks[count - 1] + 1;
                    for (int k = 0; k < count; k++) {
                        if (!(r2[k] > rule.threshold))
                            continue;
                        int second = markers[candidateRanks[k]];
                        next[i] = candidateRanks[k] + 1;
                        if (secondGoes(maf[first], maf[second]))
                            kept[second] = 0;
                        else
                            kept[first] = 0;
                        removed = rowEnded = true;
                        break;
                    }
                    batch = std::min(2 * batch, kernelBatchCapacity);
                }
            }
        }
        if (context && !context->keepGoing())
            return;
        if (end >= n)
            break;
    }
}

} // namespace

SEXP pruneMarkers(SEXP x, SEXP chromosomes, SEXP positions, SEXP maf, const PruneRule &rule,
                  int threads, SEXP progress, KeptObjects &kept)
{
    HostPoll poll(kept.token, progress);
    GenotypeColumns genotypes(x);
    int nMarker = genotypes.nMarker();
    genotypes.requireValidCodes(threads, poll);
    RunOptions options;
    options.threads = threads;

    SEXP result = kept.allocate(LGLSXP, nMarker);
    // The minor allele frequencies: given for allele codes, which may hold
    // single typed copies; for two-bit genotypes counted from the planes as
    // each chromosome run is laid out (planeFrequency).
    std::vector<double> mafOf(nMarker, 0.0);
    bool countFrequencies = maf == R_NilValue;
    if (!countFrequencies)
        std::copy(REAL(maf), REAL(maf) + nMarker, mafOf.begin());
    std::vector<unsigned char> isKept(nMarker, 1);
    int nChromosomes = static_cast<int>(XLENGTH(chromosomes));
    std::vector<const int *> runs(nChromosomes), runPositions(nChromosomes);
    std::vector<int> runLengths(nChromosomes);
    for (int c = 0; c < nChromosomes; c++) {
        runs[c] = INTEGER(VECTOR_ELT(chromosomes, c));
        runPositions[c] = INTEGER(VECTOR_ELT(positions, c));
        runLengths[c] = static_cast<int>(XLENGTH(VECTOR_ELT(chromosomes, c)));
    }
    RunResult pruned = UnitRunner::run(
        nChromosomes,
        [&](std::size_t c, UnitContext &context) {
            pruneChromosome(runs[c], runPositions[c], runLengths[c], mafOf.data(),
                            countFrequencies, genotypes, rule, isKept.data(), &context);
        },
        [&](std::size_t) {},
        [&](std::size_t done) { return poll(static_cast<double>(done), nChromosomes); },
        options);
    settle(pruned, poll);
    poll.finish(nChromosomes);
    int *out = LOGICAL(result);
    for (int m = 0; m < nMarker; m++)
        out[m] = isKept[m];
    return result;
}

SEXP alleleCountsOf(SEXP x, int threads, SEXP progress, KeptObjects &kept)
{
    HostPoll poll(kept.token, progress);
    GenotypeColumns genotypes(x);
    int nMarker = genotypes.nMarker();
    int nIndividuals = genotypes.nIndividuals();
    genotypes.requireValidCodes(threads, poll);
    const int nColumns = 5;
    SEXP result = kept.allocateMatrix(INTSXP, nMarker, nColumns);
    int *out = INTEGER(result);
    RunOptions options;
    options.threads = threads;
    RunResult counted = parallelFor(
        static_cast<std::size_t>(nMarker), 64,
        [&](std::size_t begin, std::size_t end) {
            std::vector<int> scratch, copies;
            for (std::size_t m = begin; m < end; m++) {
                GenotypeColumns::MarkerCodes codes =
                    genotypes.markerCodes(static_cast<int>(m), scratch);
                copies.assign(genotypes.largest(static_cast<int>(m)) + 1, 0);
                for (int i = 0; i < nIndividuals; i++) {
                    int a = codes.first[i * codes.step], b = codes.second[i * codes.step];
                    if (a > 0)
                        copies[a]++;
                    if (b > 0)
                        copies[b]++;
                }
                int total = 0, mostCommon = 0;
                for (std::size_t a = 1; a < copies.size(); a++) {
                    total += copies[a];
                    mostCommon = std::max(mostCommon, copies[a]);
                }
                int row = static_cast<int>(m);
                out[row] = copies.size() > 1 ? copies[1] : 0;
                out[row + nMarker] = copies.size() > 2 ? copies[2] : 0;
                out[row + 2 * nMarker] = total;
                out[row + 3 * nMarker] = mostCommon;
                out[row + 4 * nMarker] = static_cast<int>(copies.size()) - 1;
            }
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    settle(counted, poll);
    return result;
}
