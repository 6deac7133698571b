// The scan of ldPlinkBlocks (entries/blockEntries.cpp): PLINK 1.9's haplotype
// blocks of the markers of one chromosome, in position order. The classes of all pairs within the largest
// distance come from their genotype tables on the scan's threads
// (blockClasses.h), rows of first markers spread over them; the candidate
// blocks, their order and the greedy take follow on the calling thread, with
// the rule of R/blocks.R (plinkBlocks), which stays its plain-R statement.

#include "scan/blockScan.h"
#include "host/host.h"
#include "ldengine/blockClasses.h"
#include "ldengine/kernelBatch.h"
#include "ldengine/markerPanel.h"
#include "ldengine/twoAlleleKernel.h"
#include "parallel/unitRunner.h"
#include "scan/genotypeColumns.h"
#include "scan/scanSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

const double boundsSlack = 1e-9;
// Rows of first markers per unit of work.
const std::size_t rowsPerUnit = 32;
// Markers laid out per unit of work.
const std::size_t markersPerRead = 256;


// The classes of the pairs (j, j + k), k = 1 .. width[j], at class[rowStart[j]
// + k - 1]; markers in position order.
struct PairClasses {
    std::vector<std::size_t> rowStart;
    std::vector<int> width;
    std::vector<signed char> value;

    // The class of (a, b), a < b; -1 (no bounds) for a pair beyond the
    // largest distance, which takes part in no rule.
    int of(int a, int b) const
    {
        int k = b - a;
        return k <= width[a] ? value[rowStart[a] + k - 1] : -1;
    }
};

// The markers taking part are panel markers used[0 ..], in position order.
void classifyPairs(const MarkerPanel &panel, const std::vector<int> &used,
                   const std::vector<int> &positions, const BlockRules &rules, int threads,
                   HostPoll &poll, PairClasses &pairs)
{
    int n = static_cast<int>(used.size());
    pairs.width.assign(n, 0);
    pairs.rowStart.assign(n + 1, 0);
    int end = 0;
    for (int j = 0; j < n; j++) {
        end = std::max(end, j + 1);
        while (end < n && static_cast<long long>(positions[end]) - positions[j] <=
                              rules.maxDistance)
            end++;
        pairs.width[j] = end - j - 1;
        pairs.rowStart[j + 1] = pairs.rowStart[j] + pairs.width[j];
    }
    pairs.value.assign(pairs.rowStart[n], 1);
    KernelPath path = rules.kernelPath;
    RunOptions options;
    options.threads = threads;
    std::size_t nUnits = (static_cast<std::size_t>(n) + rowsPerUnit - 1) / rowsPerUnit;
    RunResult result = parallelFor(
        static_cast<std::size_t>(n), rowsPerUnit,
        [&](std::size_t begin, std::size_t last) {
            int seconds[kernelBatchCapacity];
            int tables[kernelBatchCapacity][9];
            std::unique_ptr<LaneBatch> scratch(new LaneBatch());
            for (std::size_t row = begin; row < last; row++) {
                int j = static_cast<int>(row);
                signed char *classes = pairs.value.data() + pairs.rowStart[j];
                for (int from = 1; from <= pairs.width[j]; from += kernelBatchCapacity) {
                    int count = std::min(kernelBatchCapacity, pairs.width[j] - from + 1);
                    for (int k = 0; k < count; k++)
                        seconds[k] = used[j + from + k];
                    genotypeTables(path, panel, used[j], seconds, count, tables);
                    for (int k = 0; k < count; k++)
                        classes[from + k - 1] = static_cast<signed char>(
                            plinkPairClass(tables[k], from + k, rules.classes, path, *scratch));
                }
            }
        },
        [&](std::size_t nDone) {
            return poll(static_cast<double>(nDone), static_cast<double>(nUnits));
        },
        options);
    settle(result, poll);
}

// The minor allele frequency of a marker of at most two classes, as
// bedMinorAlleleFrequency of R/blocks.R computes it: the copies of the rarer
// allele over the typed alleles, 0 without any.
double minorAlleleFrequency(const MarkerPanel &panel, int m)
{
    const std::uint64_t *planes = panel.planes(m);
    long long counts[3] = {0, 0, 0};
    for (int c = 0; c < 3; c++)
        for (int w = 0; w < panel.nWords(); w++)
            counts[c] += __builtin_popcountll(planes[c * panel.planeWords() + w]);
    double first = 2.0 * counts[0] + counts[1], second = 2.0 * counts[2] + counts[1];
    double typed = first + second;
    return typed > 0.0 ? std::fmin(first, second) / std::fmax(typed, 1.0) : 0.0;
}

struct Candidate {
    long long span;
    int first;
    int last;
};

// The candidate blocks (plinkBlocks of R/blocks.R): runs j..m whose end pair
// is of class 4 or more, by the rule of their size.
std::vector<Candidate> candidateBlocks(const PairClasses &pairs,
                                       const std::vector<int> &positions,
                                       const BlockRules &rules)
{
    int n = static_cast<int>(pairs.width.size());
    // per pair, the strong and the recombination pairs of its row up to it
    std::vector<int> strongBefore(pairs.value.size()), recombinationBefore(pairs.value.size());
    for (int j = 0; j < n; j++) {
        int strong = 0, recombination = 0;
        for (int k = 1; k <= pairs.width[j]; k++) {
            int c = pairs.value[pairs.rowStart[j] + k - 1];
            strong += c >= 5;
            recombination += c == 0;
            strongBefore[pairs.rowStart[j] + k - 1] = strong;
            recombinationBefore[pairs.rowStart[j] + k - 1] = recombination;
        }
    }
    auto passesSmall = [&](int a, int b) { return pairs.of(a, b) >= 3; };
    double f = rules.informativeFraction;
    std::vector<Candidate> candidates;
    for (int m = 1; m < n; m++) {
        int earliest = m;
        while (earliest > 0 && m - (earliest - 1) <= pairs.width[earliest - 1])
            earliest--;
        // the pairs of all runs from earliest to m
        double largestRun = m - earliest + 1.0;
        double mostPairs = largestRun * (largestRun - 1.0) / 2.0;
        long long strong = 0, recombination = 0;
        for (int j = m - 1; j >= earliest; j--) {
            int d = m - j;
            std::size_t at = pairs.rowStart[j] + d - 1;
            strong += strongBefore[at];
            recombination += recombinationBefore[at];
            int c = pairs.value[at];
            long long span = static_cast<long long>(positions[m]) - positions[j];
            bool accepted = false;
            if (d == 1) {
                accepted = c == 6 && span <= rules.smallBlockSpans[0] + boundsSlack;
            } else if (c >= 4 && d == 2) {
                accepted = span <= rules.smallBlockSpans[1] + boundsSlack &&
                           passesSmall(j, j + 1) && passesSmall(j + 1, m);
            } else if (c >= 4 && d == 3) {
                accepted = passesSmall(j, j + 1) && passesSmall(j + 1, j + 2) &&
                           passesSmall(j + 2, m) && passesSmall(j, j + 2) &&
                           passesSmall(j + 1, m);
            } else if (c >= 4) {
                long long informative = strong + recombination;
                accepted = informative >= 6 && strong > f * informative;
            }
            if (accepted)
                candidates.push_back({span, j, m});
            // Runs that start earlier hold these recombination pairs and no
            // more pairs than the largest run: once even that run, all its
            // other pairs strong, would not have enough strong pairs (with a
            // margin far above rounding), no run from here on is a block.
            double mostStrong = mostPairs - static_cast<double>(recombination);
            if (d >= 3 && (1.0 - f) * mostStrong < f * recombination - 1e-6 * (mostPairs + 1.0))
                break;
        }
    }
    return candidates;
}

// The widest span first, of equal spans the one that starts later, then the
// one that ends later; each taken when neither of its end markers is in a
// block taken before. Gives the blocks in position order.
std::vector<Candidate> takeBlocks(std::vector<Candidate> candidates, int n)
{
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &x, const Candidate &y) {
        if (x.span != y.span)
            return x.span > y.span;
        if (x.first != y.first)
            return x.first > y.first;
        return x.last > y.last;
    });
    std::vector<char> taken(n, 0);
    std::vector<Candidate> blocks;
    for (const Candidate &c : candidates) {
        if (taken[c.first] || taken[c.last])
            continue;
        std::fill(taken.begin() + c.first, taken.begin() + c.last + 1, 1);
        blocks.push_back(c);
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const Candidate &x, const Candidate &y) { return x.first < y.first; });
    return blocks;
}

} // namespace

SEXP runBlocks(const BlockRequest &request, KeptObjects &kept)
{
    HostPoll poll(kept.token, request.progress);
    const BlockRules &rules = request.rules;
    int n = static_cast<int>(XLENGTH(request.markers));
    std::vector<int> markers(INTEGER(request.markers), INTEGER(request.markers) + n);
    for (int &m : markers)
        m -= 1;
    std::vector<int> positions(INTEGER(request.positions), INTEGER(request.positions) + n);

    std::unique_ptr<GenotypeColumns> codes;
    int nIndividuals;
    const unsigned char *calls = nullptr;
    if (TYPEOF(request.genotypes) == RAWSXP) {
        nIndividuals = Rf_nrows(request.genotypes);
        calls = RAW(request.genotypes);
    } else {
        codes.reset(new GenotypeColumns(request.genotypes));
        nIndividuals = codes->nIndividuals();
        GenotypeColumns::Check check = codes->checkCodes(request.threads, poll);
        if (check.failure())
            throw HostError(check.failure());
        codes->lumpMarkers(rules.lumpThreshold);
        std::vector<int> bounds = codes->classBounds();
        // markers of more classes have no bounds of D': the caller's own scan
        for (int m : markers)
            if (bounds[m] > 2)
                return R_NilValue;
    }
    // the panel in runs of markers, so that .bed blocks in the file are read
    // a run at a time
    MarkerPanel panel(nIndividuals, n);
    RunOptions options;
    options.threads = request.threads;
    RunResult laidOut = parallelFor(
        static_cast<std::size_t>(n), markersPerRead,
        [&](std::size_t begin, std::size_t end) {
            int count = static_cast<int>(end - begin);
            if (!calls) {
                codes->layOut(panel, static_cast<int>(begin), &markers[begin], count);
                return;
            }
            for (std::size_t k = begin; k < end; k++)
                panel.setCalls(static_cast<int>(k),
                               calls + static_cast<std::ptrdiff_t>(markers[k]) * nIndividuals);
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    settle(laidOut, poll);

    // the markers frequent enough, when the scan is to tell
    SEXP frequent = kept.allocate(LGLSXP, n);
    std::vector<int> used, usedPositions;
    for (int k = 0; k < n; k++) {
        bool keep = !(request.minMaf >= 0.0) || minorAlleleFrequency(panel, k) >= request.minMaf;
        LOGICAL(frequent)[k] = keep;
        if (keep) {
            used.push_back(k);
            usedPositions.push_back(positions[k]);
        }
    }
    int nUsed = static_cast<int>(used.size());
    PairClasses pairs;
    classifyPairs(panel, used, usedPositions, rules, request.threads, poll, pairs);
    poll.finish(1.0);
    std::vector<Candidate> blocks =
        takeBlocks(candidateBlocks(pairs, usedPositions, rules), nUsed);

    SEXP first = kept.allocate(INTSXP, static_cast<R_xlen_t>(blocks.size()));
    SEXP last = kept.allocate(INTSXP, static_cast<R_xlen_t>(blocks.size()));
    for (std::size_t b = 0; b < blocks.size(); b++) {
        INTEGER(first)[b] = used[blocks[b].first] + 1;
        INTEGER(last)[b] = used[blocks[b].last] + 1;
    }
    // the markers with pairs of which none has bounds (a marker in no pair
    // at all is in no block and changes no distance between others)
    std::vector<char> inPair(n, 0), withBounds(n, 0);
    for (int j = 0; j < nUsed; j++)
        for (int k = 1; k <= pairs.width[j]; k++) {
            inPair[used[j]] = inPair[used[j + k]] = 1;
            if (pairs.value[pairs.rowStart[j] + k - 1] >= 0)
                withBounds[used[j]] = withBounds[used[j + k]] = 1;
        }
    SEXP unbounded = kept.allocate(LGLSXP, n);
    for (int j = 0; j < n; j++)
        LOGICAL(unbounded)[j] = inPair[j] && !withBounds[j];
    return hostCall(kept.token, [&] {
        SEXP result = PROTECT(Rf_allocVector(VECSXP, 4));
        SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
        SET_VECTOR_ELT(result, 0, first);
        SET_VECTOR_ELT(result, 1, last);
        SET_VECTOR_ELT(result, 2, unbounded);
        SET_STRING_ELT(names, 0, Rf_mkChar("first"));
        SET_STRING_ELT(names, 1, Rf_mkChar("last"));
        SET_STRING_ELT(names, 2, Rf_mkChar("unbounded"));
        SET_VECTOR_ELT(result, 3, frequent);
        SET_STRING_ELT(names, 3, Rf_mkChar("frequent"));
        Rf_setAttrib(result, R_NamesSymbol, names);
        UNPROTECT(2);
        return result;
    });
}
