// The PLINK reader's .Call routines: argument checks and R objects here, the
// file work in BedFile. Each routine keeps its C++ objects inside the guarded
// scope of host.h, so that Rf_error runs only after they are destroyed.
#include "plink/routines.h"

#include "host/host.h"
#include "plink/bedFile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Raises an R error directly, which jumps over C++ destructors, so it is called before any C++
// object exists. The pointer returned belongs to the R string and stays valid while the argument
// does.
const char *pathOf(SEXP path)
{
    if (TYPEOF(path) != STRSXP || XLENGTH(path) < 1 || STRING_ELT(path, 0) == NA_STRING)
        Rf_errorcall(R_NilValue, "'path' must be the path of a .bed file");
    return CHAR(STRING_ELT(path, 0));
}

// Like pathOf, to be called ahead of the guarded scope. A double such as 10 is refused; the R side
// has to pass 10L.
int countOf(SEXP count, const char *what)
{
    if (TYPEOF(count) != INTSXP || XLENGTH(count) != 1 || INTEGER(count)[0] == NA_INTEGER ||
        INTEGER(count)[0] < 0)
        Rf_errorcall(R_NilValue, "'%s' must be a single non-negative integer", what);
    return INTEGER(count)[0];
}

// Opens the .bed and checks it against the fileset's counts; throws the
// reason when it fails.
void openChecked(plink::BedFile &bed, const char *path, int nIndividuals, int nSnp)
{
    // Throws instead of calling Rf_error, so that the caller's BedFile is destroyed, and its
    // descriptor closed, before R sees the error.
    std::string error;
    if (!bed.open(path, nIndividuals, nSnp, &error))
        throw HostError(error);
}

} // namespace

// Opens the file for its checks alone and closes it again; the result is NULL, and a mismatch
// arrives as an R error.
extern "C" SEXP checkBedFile(SEXP path, SEXP nIndividuals, SEXP nSnp)
{
    const char *name = pathOf(path);
    int individuals = countOf(nIndividuals, "nIndividuals");
    int snpCount = countOf(nSnp, "nSnp");
    HostOutcome outcome = runGuarded([&] {
        plink::BedFile bed;
        openChecked(bed, name, individuals, snpCount);
    });
    outcome.raise(R_NilValue);
    return R_NilValue;
}

// Returns the packed blocks as a raw matrix with one column per selected SNP, in the order of
// snps, which is the form decodeBedSnps takes. The indices count from 1, as in R.
extern "C" SEXP readBedSnps(SEXP path, SEXP nIndividuals, SEXP nSnp, SEXP snps)
{
    const char *name = pathOf(path);
    int individuals = countOf(nIndividuals, "nIndividuals");
    int snpCount = countOf(nSnp, "nSnp");
    if (TYPEOF(snps) != INTSXP)
        Rf_errorcall(R_NilValue, "'snps' must be an integer vector of SNP indices");
    const R_xlen_t nSelected = XLENGTH(snps);
    // The number of columns of an R matrix is an int, so the cast in the allocation below relies
    // on this bound.
    if (nSelected > INT_MAX)
        Rf_errorcall(R_NilValue, "'snps' must select fewer than 2^31 SNPs");
    const int *selected = INTEGER(snps);
    // The whole selection is checked before anything is allocated or opened, so a bad index costs
    // no reading.
    for (R_xlen_t s = 0; s < nSelected; s++)
        if (selected[s] == NA_INTEGER || selected[s] < 1 || selected[s] > snpCount)
            Rf_errorcall(R_NilValue, "'snps' must be indices between 1 and %d, the SNPs of '%s'", snpCount,
                     name);

    const int block = static_cast<int>(plink::bytesPerSnp(individuals));
    // Allocated outside the guarded scope, because a failed allocation jumps out through R's own
    // error handling.
    SEXP out = PROTECT(Rf_allocMatrix(RAWSXP, block, static_cast<int>(nSelected)));
    SEXP token = PROTECT(R_MakeUnwindCont());
    HostOutcome outcome = runGuarded([&] {
        plink::BedFile bed;
        openChecked(bed, name, individuals, snpCount);
        // A copy, since the indices become 64-bit and count from 0 for readSnps, and the caller's
        // R vector must not change.
        std::vector<std::int64_t> indices(selected, selected + nSelected);
        for (std::int64_t &snp : indices)
            snp -= 1;
        // Read a few MiB at a time, with a look for Ctrl-C in between: a
        // .bed of a biobank is read in seconds, and an interrupt must not
        // wait for all of it.
        const std::int64_t perRead = std::max<std::int64_t>(1, (8 << 20) / block);
        HostPoll poll(token, R_NilValue);
        std::string error;
        // With 500000 individuals a block has 125000 bytes, so 8388608 / 125000 gives 67 SNPs per
        // read. The minimum of 1 keeps the loop advancing when a single block is larger than 8
        // MiB. Runs of consecutive SNPs are split where a piece ends.
        for (std::int64_t first = 0; first < nSelected; first += perRead) {
            std::int64_t count = std::min(perRead, nSelected - first);
            if (!bed.readSnps(indices.data() + first, count, RAW(out) + first * block, &error))
                throw HostError(error);
            if (!poll.interruptsOnly())
                poll.throwUnwind();
        }
    });
    outcome.raise(token);
    UNPROTECT(2);
    return out;
}

namespace {

// The type behind out must agree with asCodes: int cells for allele codes, raw cells for calls.
// Both layouts are column by column, with individuals as rows.
void decodeAll(const Rbyte *blocks, int nIndividuals, int nSnp, bool asCodes, void *out)
{
    const std::int64_t block = plink::bytesPerSnp(nIndividuals);
    const std::int64_t n = nIndividuals;
    for (std::int64_t s = 0; s < nSnp; s++) {
        if (asCodes) {
            // Two columns per SNP: with n = 10, SNP 3 writes its first alleles from cell 60 and
            // its second from cell 70. The product is 64-bit, so large matrices do not overflow
            // it.
            int *first = static_cast<int *>(out) + 2 * s * n;
            plink::decodeBedAlleles(blocks + s * block, n, first, first + n);
        } else {
            plink::decodeBedSnp(blocks + s * block, n, static_cast<Rbyte *>(out) + s * n);
        }
    }
}

} // namespace

extern "C" SEXP decodeBedSnps(SEXP blocks, SEXP nIndividuals, SEXP asCodes)
{
    int individuals = countOf(nIndividuals, "nIndividuals");
    if (TYPEOF(blocks) != RAWSXP || !Rf_isMatrix(blocks))
        Rf_errorcall(R_NilValue, "'blocks' must be a raw matrix of .bed blocks");
    // The decoders take the block size from the number of individuals, so another row count would
    // shift the columns or read past the matrix. For 10 individuals it must be 3.
    if (Rf_nrows(blocks) != plink::bytesPerSnp(individuals))
        Rf_errorcall(R_NilValue, "'blocks' must have %d rows, the bytes of a SNP of %d individuals",
                 static_cast<int>(plink::bytesPerSnp(individuals)), individuals);
    if (TYPEOF(asCodes) != LGLSXP || XLENGTH(asCodes) != 1 || LOGICAL(asCodes)[0] == NA_LOGICAL)
        Rf_errorcall(R_NilValue, "'asCodes' must be TRUE or FALSE");
    const bool codes = LOGICAL(asCodes)[0] != 0;
    const int nSnp = Rf_ncols(blocks);
    // Compared as a double because 2 * nSnp could overflow an int; the allocation below depends on
    // this test coming first.
    if (codes && static_cast<double>(nSnp) * 2 > INT_MAX)
        Rf_errorcall(R_NilValue, "'blocks' has too many SNPs for two columns each");

    SEXP out = PROTECT(codes ? Rf_allocMatrix(INTSXP, individuals, 2 * nSnp)
                             : Rf_allocMatrix(RAWSXP, individuals, nSnp));
    // The same flag chose the matrix type, so the accessor fits it, and decodeAll casts the
    // pointer back by that flag.
    void *cells = codes ? static_cast<void *>(INTEGER(out)) : static_cast<void *>(RAW(out));
    HostOutcome outcome =
        runGuarded([&] { decodeAll(RAW(blocks), individuals, nSnp, codes, cells); });
    outcome.raise(R_NilValue);
    UNPROTECT(1);
    return out;
}
