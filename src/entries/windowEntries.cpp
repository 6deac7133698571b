// ldWindows (.Call): the distance scans of many genome windows in one call
// (src/scan/windowScan.h), on genotypes as R holds them: an allele-code
// matrix, snpStats calls, or the .bed blocks of a readPlink() object. The
// pairs come back as columns, as one text or one vector of binary records
// (plain or gzip), or written to the output file of a handle of tableOpen().

#include "entries/routines.h"
#include "entries/scanScope.h"
#include "host/host.h"
#include "scan/genotypeColumns.h"
#include "scan/scanSteps.h"
#include "scan/tableFile.h"
#include "scan/windowScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Strings read on the calling thread for the text of the rows: pointers into
// R's string cache, which stay valid while the vector holding them lives.
void readStrings(SEXP strings, TextStrings &read)
{
    R_xlen_t n = XLENGTH(strings);
    read.text.resize(n);
    read.length.resize(n);
    for (R_xlen_t k = 0; k < n; k++) {
        SEXP string = STRING_ELT(strings, k);
        read.text[k] = string == NA_STRING ? "NA" : CHAR(string);
        read.length[k] = string == NA_STRING ? 2 : LENGTH(string);
    }
}

// The gathered columns as R vectors that take over their values.
SEXP columnsOf(const WindowScan &scan, GatheredColumns &gathered, KeptObjects &kept)
{
    std::size_t nOut = scan.statistics.size();
    SEXP columns = kept.allocate(VECSXP, static_cast<R_xlen_t>(nOut + 2));
    SEXP names = kept.allocate(STRSXP, static_cast<R_xlen_t>(nOut + 2));
    auto put = [&](std::size_t k, const char *name, SEXP column) {
        kept.keep(column);
        hostCall(kept.token, [&] {
            SET_VECTOR_ELT(columns, static_cast<R_xlen_t>(k), column);
            SET_STRING_ELT(names, static_cast<R_xlen_t>(k), Rf_mkChar(name));
            return R_NilValue;
        });
    };
    put(0, "index1", adoptNativeVector(kept.token, std::move(gathered.index1)));
    put(1, "index2", adoptNativeVector(kept.token, std::move(gathered.index2)));
    for (std::size_t k = 0; k < nOut; k++) {
        int s = scan.statistics[k];
        put(k + 2, statisticColumns[s].name,
            statisticColumns[s].type == StatisticType::real
                ? adoptNativeVector(kept.token, std::move(gathered.reals[k]))
                : adoptNativeVector(kept.token, std::move(gathered.integers[k])));
    }
    hostCall(kept.token, [&] {
        Rf_setAttrib(columns, R_NamesSymbol, names);
        return R_NilValue;
    });
    return columns;
}

struct WindowRequest {
    SEXP genotypes;
    SEXP markerIndex;
    SEXP windows;
    SEXP positions;
    SEXP scope; // list(maxDistance, lumpThreshold, statistics, minR2, maxPValue, fit,
                // confidence, kernelPath): scanScope.h
    int threads;
    SEXP progress;
    SEXP output;
};

SEXP runWindows(const WindowRequest &request, KeptObjects &kept)
{
    HostPoll poll(kept.token, request.progress);
    WindowScan scan;
    scan.codes = nullptr;
    scan.calls = nullptr;
    scan.markerIndex = INTEGER(request.markerIndex);
    scan.positions = INTEGER(request.positions);
    ScanScope scope = readScanScope(request.scope);
    scan.maxDistance = scope.maxDistance;
    double lumpThreshold = scope.lumpThreshold;
    scan.statistics = scope.statistics;
    scan.rules.undefinedAsMissing = true;
    scan.fit = scope.fit;
    scan.rules.minR2 = scope.minR2;
    scan.rules.maxPValue = scope.maxPValue;
    scan.fit.test = testNeeded(maskOf(scan.statistics), scan.rules.maxPValue, false);
    // the genotype correlation alone needs no haplotype frequencies; the
    // filters read r-squared and the p-value
    scan.fit.haplotypes = scan.rules.filters() ||
                          !std::all_of(scan.statistics.begin(), scan.statistics.end(),
                                       fromGenotypeTable);
    int nMarker = static_cast<int>(XLENGTH(request.markerIndex));

    std::unique_ptr<GenotypeColumns> codes;
    if (TYPEOF(request.genotypes) == RAWSXP) {
        scan.nIndividuals = Rf_nrows(request.genotypes);
        scan.calls = RAW(request.genotypes);
        scan.classBounds.assign(nMarker, 2);
    } else {
        // allele codes, or .bed blocks in memory or in the file, whose
        // windows read their own SNPs on their threads
        codes.reset(new GenotypeColumns(request.genotypes));
        scan.nIndividuals = codes->nIndividuals();
        GenotypeColumns::Check check = codes->checkCodes(request.threads, poll);
        if (check.failure())
            throw HostError(check.failure());
        codes->lumpMarkers(lumpThreshold);
        scan.classBounds = codes->classBounds();
        scan.codes = codes.get();
    }

    SEXP windowList = request.windows;
    Windows windows = {INTEGER(listElement(windowList, "markers")),
                       INTEGER(listElement(windowList, "ranks")),
                       INTEGER(listElement(windowList, "starts")),
                       INTEGER(listElement(windowList, "coreFirst")),
                       INTEGER(listElement(windowList, "coreLast")),
                       static_cast<int>(XLENGTH(listElement(windowList, "coreFirst")))};

    // output: list(chromosomes, names, binary, compress, file), or NULL for
    // columns; binary (the chromosome of each marker, from 1) asks for binary
    // records in place of text
    TextFields fields;
    GatheredColumns gathered(scan.statistics.size());
    std::string text;
    WindowOutput output;
    std::vector<int> chromosomeOf;
    bool asText = request.output != R_NilValue;
    scan.text = nullptr;
    scan.binary = nullptr;
    scan.compress = false;
    if (asText) {
        SEXP binary = listElement(request.output, "binary");
        if (binary != R_NilValue) {
            chromosomeOf.assign(INTEGER(binary), INTEGER(binary) + XLENGTH(binary));
            for (int &chromosome : chromosomeOf)
                chromosome--;
            scan.binary = chromosomeOf.data();
        } else {
            readStrings(listElement(request.output, "chromosomes"), fields.chromosomes);
            SEXP names = listElement(request.output, "names");
            if (names != R_NilValue)
                readStrings(names, fields.names);
            scan.text = &fields;
        }
        SEXP handle = listElement(request.output, "file");
        if (handle != R_NilValue)
            output.file = tableFileOf(handle);
        else
            output.text = &text;
        scan.compress = output.file
                            ? output.file->compressed()
                            : Rf_asLogical(listElement(request.output, "compress")) == TRUE;
    } else {
        output.columns = &gathered;
    }

    scan.rules.nIndividuals = scan.nIndividuals;
    PairCounts counts;
    WindowPoll windowPoll;
    windowPoll.poll = [&poll](double done, double total) { return poll(done, total); };
    windowPoll.pollsLong = poll.reportsProgress();
    RunResult outcome = runWindowScan(scan, windows, request.threads, windowPoll, output, counts);
    if (output.writeFailed)
        throw HostError(output.failure);
    settle(outcome, poll);
    poll.finish(static_cast<double>(windows.count));

    SEXP pairs = R_NilValue;
    if (!asText) {
        pairs = columnsOf(scan, gathered, kept);
    } else if (!output.file) {
        pairs = kept.allocate(RAWSXP, static_cast<R_xlen_t>(text.size()));
        if (!text.empty())
            std::memcpy(RAW(pairs), text.data(), text.size());
    }
    SEXP skipped = pairCountsOf(counts, kept);
    return hostCall(kept.token, [&] {
        SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
        SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
        SET_VECTOR_ELT(result, 0, pairs);
        SET_VECTOR_ELT(result, 1, skipped);
        SET_STRING_ELT(names, 0, Rf_mkChar("pairs"));
        SET_STRING_ELT(names, 1, Rf_mkChar("skipped"));
        Rf_setAttrib(result, R_NamesSymbol, names);
        UNPROTECT(2);
        return result;
    });
}

} // namespace

extern "C" SEXP ldWindows(SEXP genotypes, SEXP markerIndex, SEXP windows, SEXP positions,
                          SEXP scope, SEXP threads, SEXP progress, SEXP output)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, 2 * (nStatistics + 2) + 3));
    WindowRequest request = {genotypes, markerIndex, windows,          positions,
                             scope,     INTEGER(threads)[0], progress, output};
    SEXP result = R_NilValue;
    HostOutcome outcome = runGuarded([&] {
        KeptObjects kept(keptList, token);
        result = runWindows(request, kept);
    });
    outcome.raise(token);
    UNPROTECT(2);
    return result;
}
