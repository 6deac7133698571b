/*
 * Reads allele codes from an R matrix or .bed blocks, validates them and writes them into a
 * MarkerPanel. The constructor takes only pointers and sizes; a matrix needs a check next, because
 * its largest codes start at 0 and classBounds(), lumpMarkers() and markerCodes() rely on what the
 * check records or rules out. Once a marker is lumped, its lumped codes replace the input in
 * markerCodes(), and through it in layOut(). Parallel checks write one largestCodes slot per
 * marker and merge their flags through SharedCheck, so they need no lock.
 */
#include "scan/genotypeColumns.h"
#include "ldengine/Varnel.h"
#include "messages/formatted.h"
#include "scan/sinks.h"

#include "parallel/unitRunner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

int integerElement(SEXP list, const char *name)
{
    return Rf_asInteger(listElement(list, name));
}

} // namespace

GenotypeColumns::GenotypeColumns(SEXP x)
    : individuals(0), markers(0), isInteger(TYPEOF(x) == INTSXP),
      isDouble(TYPEOF(x) == REALSXP), isTwoBit(TYPEOF(x) == VECSXP), integers(nullptr),
      doubles(nullptr), bedInMemory(nullptr), bedBytes(0)
{
    if (isTwoBit) {
        individuals = integerElement(x, "nIndividuals");
        bedBytes = plink::bytesPerSnp(individuals);
        SEXP path = listElement(x, "bedFile");
        // Without a path the blocks are in memory and bedFile stays null, which is what bedBlock()
        // and layOut() test later.
        if (path == R_NilValue) {
            SEXP blocks = listElement(x, "blocks");
            markers = Rf_ncols(blocks);
            bedInMemory = RAW(blocks);
        } else {
            markers = integerElement(x, "nSnp");
            bedFile.reset(new plink::BedFile);
            std::string error;
            if (!bedFile->open(Rf_translateChar(STRING_ELT(path, 0)), individuals, markers,
                               &error))
                throw HostError(error);
        }
        // two-bit codes are 1 and 2: no marker has more classes
        largestCodes.assign(markers, 2);
        lumpedCodes.resize(markers);
        return;
    }
    individuals = Rf_nrows(x);
    markers = Rf_ncols(x) / 2;
    largestCodes.assign(markers, 0);
    lumpedCodes.resize(markers);
    if (isDouble)
        doubles = REAL(x);
    else if (isInteger)
        integers = INTEGER(x);
    else
        integers = LOGICAL(x); // all NA, which is R's integer NA as well
}

const char *const GenotypeColumns::Check::notWholeMessage =
    "allele codes in 'x' must be whole numbers";
const char *const GenotypeColumns::Check::aboveLimitMessage =
    "allele codes in 'x' must be at most 1048576";
const char *const GenotypeColumns::Check::negativeMessage =
    "allele codes in 'x' must not be negative (0 or NA marks a missing code)";

// Tests in a fixed order, so the message does not depend on which thread found what first: a
// matrix holding both 1.5 and -1 reports the fractional code. Missing codes are no failure.
const char *GenotypeColumns::Check::failure() const
{
    if (notWhole)
        return notWholeMessage;
    if (aboveLimit)
        return aboveLimitMessage;
    if (negative)
        return negativeMessage;
    return nullptr;
}

// The largest code is taken over valid codes only, so a marker with nothing but missing codes
// records 0. Flags are only raised, which lets one Check collect several markers.
void GenotypeColumns::checkMarker(int m, Check &found)
{
    std::size_t perMarker = 2 * static_cast<std::size_t>(individuals);
    std::size_t column = static_cast<std::size_t>(m) * perMarker;
    int largest = 0;
    if (isDouble) {
        const double *code = doubles + column;
        for (std::size_t k = 0; k < perMarker; k++) {
            double value = code[k];
            // NaN is tested first because it would fail the isfinite test below and be reported as
            // not whole. Infinity does count as not whole, and so does -1.5, which never reaches
            // the negative test. At the cast, value is a whole number from 0 to 2^20 and fits an
            // int.
            if (std::isnan(value)) {
                found.missing = true;
            } else if (!std::isfinite(value) || value != std::trunc(value)) {
                found.notWhole = true;
            } else if (value < 0) {
                found.negative = true;
            } else if (value > largestCode) {
                found.aboveLimit = true;
            } else {
                largest = std::max(largest, static_cast<int>(value));
            }
        }
    } else {
        const int *code = integers + column;
        for (std::size_t k = 0; k < perMarker; k++) {
            int value = code[k];
            // R's integer NA is the smallest int, so it must be tested before the sign or it would
            // count as a negative code.
            if (value == missingInteger)
                found.missing = true;
            else if (value < 0)
                found.negative = true;
            else if (value > largestCode)
                found.aboveLimit = true;
            else
                largest = std::max(largest, value);
        }
    }
    largestCodes[m] = largest;
}

namespace {

// What the threads found, each thread's Check added at the end of its run.
struct SharedCheck {
    // Several threads add at once, hence the atomics; add() only sets flags to true, so the order
    // of the adds cannot change the outcome.
    std::atomic<bool> notWhole{false}, aboveLimit{false}, negative{false}, missing{false};
    void add(const GenotypeColumns::Check &found)
    {
        if (found.notWhole)
            notWhole = true;
        if (found.aboveLimit)
            aboveLimit = true;
        if (found.negative)
            negative = true;
        if (found.missing)
            missing = true;
    }
    GenotypeColumns::Check result() const
    {
        GenotypeColumns::Check check;
        check.notWhole = notWhole;
        check.aboveLimit = aboveLimit;
        check.negative = negative;
        check.missing = missing;
        return check;
    }
};

} // namespace

void GenotypeColumns::requireValidCodes(int threads, HostPoll &poll)
{
    Check check = checkCodes(threads, poll);
    if (check.failure())
        throw HostError(check.failure());
}

GenotypeColumns::Check GenotypeColumns::checkCodes(int threads, HostPoll &poll)
{
    if (isTwoBit)
        return Check();
    SharedCheck shared;
    RunOptions options;
    options.threads = threads;
    RunResult result = parallelFor(
        static_cast<std::size_t>(markers), 16,
        [&](std::size_t begin, std::size_t end) {
            Check found;
            for (std::size_t m = begin; m < end; m++)
                checkMarker(static_cast<int>(m), found);
            shared.add(found);
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    if (result.outcome == RunOutcome::stopped)
        poll.throwUnwind();
    return shared.result();
}

GenotypeColumns::Check GenotypeColumns::checkAndLayOut(MarkerPanel &panel, int threads,
                                                       HostPoll &poll)
{
    SharedCheck shared;
    RunOptions options;
    options.threads = threads;
    std::size_t perMarker = 2 * static_cast<std::size_t>(individuals);
    // .bed blocks in the file are read a run of 32 SNPs at a time
    RunResult result = parallelFor(
        static_cast<std::size_t>(markers), isTwoBit ? 32 : 16,
        [&](std::size_t begin, std::size_t end) {
            if (isTwoBit) {
                std::vector<int> order(end - begin);
                for (std::size_t k = 0; k < order.size(); k++)
                    order[k] = static_cast<int>(begin + k);
                layOut(panel, static_cast<int>(begin), order.data(),
                       static_cast<int>(order.size()));
                return;
            }
            Check found;
            std::vector<int> scratch;
            for (std::size_t m = begin; m < end; m++) {
                int marker = static_cast<int>(m);
                // codes of 0, 1 and 2 alone pass the check and are laid out
                // in the same pass; any other marker is checked, then laid out
                // as setMarker lays out every code
                const int *codes = integers + m * perMarker;
                if (isDouble) {
                    // Null means some code is not a whole number from 0 to 2^20. checkMarker()
                    // then rereads the columns to raise the right flag, and the marker stays unset
                    // in the panel.
                    codes = wholeCodes(m, scratch, found);
                    if (codes == nullptr) {
                        checkMarker(marker, found);
                        continue;
                    }
                }
                if (panel.setTwoAlleleMarker(marker, codes, codes + individuals)) {
                    largestCodes[marker] = panel.classes(marker);
                    continue;
                }
                // An integer NA is noted here, as setTwoAlleleMarker() is not given found and
                // cannot record it.
                checkMarker(marker, found);
                // a marker of codes above 2 is laid out once lumped: its
                // codes may be any labels up to 2^20, of no use to the panel
                if (largestCodes[marker] <= 2)
                    panel.setMarker(marker, codes, codes + individuals, 1);
            }
            shared.add(found);
        },
        [&](std::size_t) { return poll.interruptsOnly(); }, options);
    if (result.outcome == RunOutcome::stopped)
        poll.throwUnwind();
    return shared.result();
}

// The result points into scratch and holds until the next call with the same vector. A null return
// may come after missing was raised; the caller's checkMarker() raises it again without harm.
const int *GenotypeColumns::wholeCodes(std::size_t m, std::vector<int> &scratch,
                                       Check &found) const
{
    std::size_t perMarker = 2 * static_cast<std::size_t>(individuals);
    const double *code = doubles + m * perMarker;
    scratch.resize(perMarker);
    for (std::size_t k = 0; k < perMarker; k++) {
        double value = code[k];
        if (std::isnan(value)) {
            found.missing = true;
            scratch[k] = 0;
            continue;
        }
        if (!(value >= 0 && value <= largestCode && value == std::trunc(value)))
            return nullptr;
        scratch[k] = static_cast<int>(value);
    }
    return scratch.data();
}

// A pair of a and b classes has a * b haplotypes and a(a + 1)/2 * b(b + 1)/2 genotype classes.
// With 64 and 64 classes that is 4096 and 4326400, which passes; 65 and 64 give 4160 haplotypes
// and are refused. Both products grow with either count, so testing the two largest covers every
// pair. They are computed in double because counts up to 2^20 would overflow an int product.
void checkPairClasses(const LargestTwo &largest)
{
    const int maxPairHaplotypes = 4096;
    double haplotypes = static_cast<double>(largest.first) * largest.second;
    double genotypeClasses =
        largest.first * (largest.first + 1.0) / 2 * largest.second * (largest.second + 1.0) / 2;
    if (haplotypes > maxPairHaplotypes || genotypeClasses > 16777216.0)
        throw HostError(formatted(
            "markers of 'x' have too many allele classes: a pair with %d and %d classes is "
            "beyond what the LD engine can fit (at most %d two-marker haplotypes); lump rare "
            "alleles with 'lumpThreshold' or recode them",
            largest.first, largest.second, maxPairHaplotypes));
}

// A marker with the codes 5, 9, 9 and 0 has a largest code of 9 but two distinct codes, so its
// bound is 2.
std::vector<int> GenotypeColumns::classBounds() const
{
    std::vector<int> bounds(largestCodes);
    std::vector<char> seen;
    std::vector<int> scratch;
    for (int m = 0; m < markers; m++) {
        if (bounds[m] <= 2)
            continue;
        // Sized by the largest code the check found, which lumping does not update, so no lumped
        // code may exceed that value.
        seen.assign(static_cast<std::size_t>(largestCodes[m]) + 1, 0);
        MarkerCodes codes = markerCodes(m, scratch);
        int distinct = 0;
        for (int i = 0; i < individuals; i++)
            for (const int *code : {codes.first + i * codes.step, codes.second + i * codes.step})
                if (*code > 0 && !seen[*code]) {
                    seen[*code] = 1;
                    distinct++;
                }
        bounds[m] = distinct;
    }
    return bounds;
}

// One engine serves the markers in turn. A second call would start from the codes already lumped,
// because markerCodes() prefers them to the input.
bool GenotypeColumns::lumpMarkers(double threshold)
{
    Varnel engine;
    bool changed = false;
    std::vector<int> scratch;
    for (int m = 0; m < markers; m++) {
        if (largestCodes[m] <= 2)
            continue;
        std::vector<int> interleaved(2 * static_cast<std::size_t>(individuals));
        markerCodes(m, scratch).copyTo(individuals, interleaved.data(), interleaved.data() + 1, 2);
        // Copied after copyTo() has turned missing codes into 0, so an NA becoming 0 does not
        // count as a change.
        std::vector<int> original = interleaved;
        engine.LumpAlleles(interleaved.data(), individuals, 2, threshold, 0);
        changed = changed || interleaved != original;
        // Stored even when nothing changed, so lumped() then holds for each marker with a code
        // above 2.
        lumpedCodes[m].swap(interleaved);
    }
    return changed;
}

// Lumped codes and integer columns are returned in place; .bed blocks and doubles are written to
// scratch, so those pointers last only until scratch is next changed.
GenotypeColumns::MarkerCodes GenotypeColumns::markerCodes(int m, std::vector<int> &scratch) const
{
    if (!lumpedCodes[m].empty())
        return {lumpedCodes[m].data(), lumpedCodes[m].data() + 1, 2};
    if (isTwoBit) {
        std::vector<std::uint8_t> bytes;
        scratch.resize(2 * static_cast<std::size_t>(individuals));
        plink::decodeBedAlleles(bedBlock(m, bytes), individuals, scratch.data(),
                                scratch.data() + individuals);
        return {scratch.data(), scratch.data() + individuals, 1};
    }
    // Widened before multiplying: marker 20000 of 100000 individuals starts at offset 4000000000,
    // beyond an int.
    std::size_t column = 2 * static_cast<std::size_t>(m) * individuals;
    if (!isDouble)
        return {integers + column, integers + column + individuals, 1};
    scratch.resize(2 * static_cast<std::size_t>(individuals));
    for (std::size_t k = 0; k < scratch.size(); k++) {
        double value = doubles[column + k];
        // The cast has no range test of its own and relies on an earlier check having refused
        // infinite, fractional and oversized codes.
        scratch[k] = std::isnan(value) ? 0 : static_cast<int>(value);
    }
    return {scratch.data(), scratch.data() + individuals, 1};
}

// A block in memory is returned in place and bytes stays untouched; a block from the file lives in
// bytes, so the pointer is good only while that vector is unchanged.
const std::uint8_t *GenotypeColumns::bedBlock(int m, std::vector<std::uint8_t> &bytes) const
{
    if (!bedFile)
        return bedInMemory + m * bedBytes;
    bytes.resize(static_cast<std::size_t>(bedBytes));
    std::int64_t snp = m;
    std::string error;
    if (!bedFile->readSnps(&snp, 1, bytes.data(), &error))
        throw HostError(error);
    return bytes.data();
}

void GenotypeColumns::layOut(MarkerPanel &panel, int first, const int *markerList,
                             int count) const
{
    if (!isTwoBit) {
        std::vector<int> scratch;
        for (int k = 0; k < count; k++) {
            MarkerCodes codes = markerCodes(markerList[k], scratch);
            // Lumped codes come interleaved with a step of 2, which setTwoAlleleMarker() has no
            // argument for, so they go straight to setMarker().
            if (codes.step != 1 || !panel.setTwoAlleleMarker(first + k, codes.first, codes.second))
                panel.setMarker(first + k, codes.first, codes.second, codes.step);
        }
        return;
    }
    if (!bedFile) {
        for (int k = 0; k < count; k++)
            panel.setTwoBitCodes(first + k, bedInMemory + markerList[k] * bedBytes);
        return;
    }
    std::vector<std::int64_t> snps(markerList, markerList + count);
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(count * bedBytes));
    std::string error;
    if (!bedFile->readSnps(snps.data(), count, blocks.data(), &error))
        throw HostError(error);
    for (int k = 0; k < count; k++)
        panel.setTwoBitCodes(first + k, blocks.data() + k * bedBytes);
}
