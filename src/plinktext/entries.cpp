// The .Call routines of the PLINK text readers: R vectors in and out here,
// the reading in plinkText.h. Every C++ object lives inside the guarded scope
// of host.h; the R objects made inside it go through hostCall and are kept
// in a protected list until the routine returns.
#include "plinktext/routines.h"

#include "host/host.h"
#include "plinktext/plinkText.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace plinktext;

// Refuses by throwing HostError, not with Rf_errorcall: the callers run in the guarded scope with
// C++ objects alive, and an R error would jump past their destructors.
std::string stringArgument(SEXP value, const char *name)
{
    // The order of the tests matters: STRING_ELT is reached only for a character vector of exactly
    // one element.
    if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING)
        throw HostError(std::string("'") + name + "' must be a single string");
    return CHAR(STRING_ELT(value, 0));
}

// An empty vector is accepted and gives no strings; a caller that needs at least one, such as
// layoutArgument, checks that itself.
std::vector<std::string> stringsArgument(SEXP value, const char *name)
{
    if (TYPEOF(value) != STRSXP)
        throw HostError(std::string("'") + name + "' must be a character vector");
    std::vector<std::string> strings;
    for (R_xlen_t k = 0; k < XLENGTH(value); k++) {
        // CHAR(NA_STRING) is the text "NA", so once copied an NA could not be told from a real
        // label spelled NA.
        if (STRING_ELT(value, k) == NA_STRING)
            throw HostError(std::string("'") + name + "' must not hold NA");
        strings.emplace_back(CHAR(STRING_ELT(value, k)));
    }
    return strings;
}

// list(kinds = c("text", "real", "whole", "phenotype" ...), labels = ...)
Layout layoutArgument(SEXP value)
{
    std::vector<std::string> kinds = stringsArgument(listElement(value, "kinds"), "kinds");
    std::vector<std::string> labels = stringsArgument(listElement(value, "labels"), "labels");
    // Kinds and labels are paired by position, so the loop below may index both with the same k.
    if (kinds.empty() || kinds.size() != labels.size())
        throw HostError("a layout must have as many labels as kinds, at least one");
    Layout layout;
    for (std::size_t k = 0; k < kinds.size(); k++) {
        ColumnKind kind;
        if (kinds[k] == "text")
            kind = ColumnKind::text;
        else if (kinds[k] == "real")
            kind = ColumnKind::real;
        else if (kinds[k] == "whole")
            kind = ColumnKind::whole;
        else if (kinds[k] == "phenotype")
            kind = ColumnKind::phenotype;
        else
            throw HostError("a column kind must be \"text\", \"real\", \"whole\" or \"phenotype\"");
        layout.push_back(ColumnField{kind, labels[k]});
    }
    return layout;
}

// The returned function holds poll by reference, so the HostPoll must outlive whatever reader
// calls it; both routines declare it before the reading starts.
Checkpoint interruptCheckpoint(HostPoll &poll)
{
    return [&poll] {
        if (!poll.interruptsOnly())
            poll.throwUnwind();
    };
}

// Allocates R objects directly, so it has to run inside hostCall, as in columnList. The vector
// comes back unprotected, and the caller must store it in a protected object before the next
// allocation.
SEXP columnVector(const Column &column)
{
    R_xlen_t n = static_cast<R_xlen_t>(column.size());
    switch (column.field.kind) {
    case ColumnKind::text: {
        // Protected because each Rf_mkCharLenCE below may allocate and so start a garbage
        // collection; the numeric cases allocate nothing after their vector.
        SEXP strings = PROTECT(Rf_allocVector(STRSXP, n));
        std::size_t from = 0;
        for (R_xlen_t k = 0; k < n; k++) {
            // Each field starts where the previous one ended: text "A1B22" with ends 2 and 5 gives
            // "A1" from [0, 2) and "B22" from [2, 5).
            std::size_t to = column.ends[k];
            SET_STRING_ELT(strings, k,
                           Rf_mkCharLenCE(column.text.data() + from, static_cast<int>(to - from),
                                          CE_NATIVE));
            from = to;
        }
        UNPROTECT(1);
        return strings;
    }
    case ColumnKind::whole: {
        SEXP numbers = Rf_allocVector(INTSXP, n);
        // The data() of an empty vector may be null, which memcpy must not be given even for zero
        // bytes.
        if (n)
            std::memcpy(INTEGER(numbers), column.wholes.data(), n * sizeof(int));
        return numbers;
    }
    // Real and phenotype columns both keep their values in reals, so one case serves them.
    default: {
        SEXP numbers = Rf_allocVector(REALSXP, n);
        if (n)
            std::memcpy(REAL(numbers), column.reals.data(), n * sizeof(double));
        return numbers;
    }
    }
}

// The columns as an R list (made inside the guarded scope).
SEXP columnList(KeptObjects &kept, const std::vector<Column> &columns)
{
    SEXP list = kept.allocate(VECSXP, static_cast<R_xlen_t>(columns.size()));
    // The list is already kept, so each column is reachable from it as soon as it is set, and
    // allocating the next cannot free it.
    hostCall(kept.token, [&] {
        for (std::size_t k = 0; k < columns.size(); k++)
            SET_VECTOR_ELT(list, static_cast<R_xlen_t>(k), columnVector(columns[k]));
        return R_NilValue;
    });
    return list;
}

} // namespace

extern "C" SEXP fileKind(SEXP path)
{
    // Raised directly as an R error, which is possible here because no C++ object exists yet.
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
        Rf_errorcall(R_NilValue, "'path' must be a single string");
    // Indexed by the integer value of the kind, so the names must stay in the order of the
    // enumerators: 0 gives "regular", 3 gives "absent".
    static const char *names[] = {"regular", "pipe", "other", "absent"};
    return Rf_mkString(names[static_cast<int>(plinktext::fileKind(CHAR(STRING_ELT(path, 0))))]);
}

extern "C" SEXP readPlinkTable(SEXP path, SEXP what, SEXP layouts, SEXP missingPhenotypes)
{
    // Both R objects are made before the guarded scope, while an allocation failure has no C++
    // object to jump over.
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, 1));
    HostOutcome outcome = runGuarded([&] {
        std::string file = stringArgument(path, "path");
        std::string kind = stringArgument(what, "what");
        // At least one layout is required because readTable falls back on the first when none has
        // the field count of the line.
        if (TYPEOF(layouts) != VECSXP || XLENGTH(layouts) == 0)
            throw HostError("'layouts' must be a list of layouts");
        std::vector<Layout> layoutList;
        for (R_xlen_t k = 0; k < XLENGTH(layouts); k++)
            layoutList.push_back(layoutArgument(VECTOR_ELT(layouts, k)));
        std::vector<std::string> missing = stringsArgument(missingPhenotypes, "missingPhenotypes");
        // Declared before source, and so destroyed after it, since the checkpoint held by source
        // refers to it.
        HostPoll poll(token, R_NilValue);
        TextSource source(file, kind, interruptCheckpoint(poll));
        std::vector<Column> columns = readTable(source, layoutList, missing);
        KeptObjects kept(keptList, token);
        columnList(kept, columns);
    });
    // By now the locals of the lambda are destroyed, so a failure can leave through R's own jump.
    // The lines below run only on success.
    outcome.raise(token);
    // Nothing allocates between this and the return, so the list cannot be collected before its
    // element is handed back.
    UNPROTECT(2);
    return VECTOR_ELT(keptList, 0);
}

extern "C" SEXP readPedText(SEXP path, SEXP nMarker, SEXP lead, SEXP missingPhenotypes,
                            SEXP missingAlleles, SEXP columnNames)
{
    SEXP token = PROTECT(R_MakeUnwindCont());
    // the code matrix, the columns of the leading fields and the result list
    SEXP keptList = PROTECT(Rf_allocVector(VECSXP, 3));
    HostOutcome outcome = runGuarded([&] {
        std::string file = stringArgument(path, "path");
        // The upper bound keeps the column count 2 * markers within an int: at most 2 * 1073741823
        // = 2147483646.
        if (TYPEOF(nMarker) != INTSXP || XLENGTH(nMarker) != 1 || INTEGER(nMarker)[0] < 0 ||
            INTEGER(nMarker)[0] > INT_MAX / 2)
            throw HostError("'nMarker' must be a single non-negative integer below 2^30");
        const std::size_t markers = static_cast<std::size_t>(INTEGER(nMarker)[0]);
        Layout leadLayout = layoutArgument(lead);
        std::vector<std::string> phenotypes =
            stringsArgument(missingPhenotypes, "missingPhenotypes");
        std::vector<std::string> alleles = stringsArgument(missingAlleles, "missingAlleles");
        // Checked before the file is opened, so a wrong count of names does not surface only after
        // a long read, when the dimnames are set.
        if (TYPEOF(columnNames) != STRSXP ||
            static_cast<std::size_t>(XLENGTH(columnNames)) != 2 * markers)
            throw HostError("'columnNames' must be a character vector of two names per marker");
        // The second leading column becomes the row names of the code matrix below.
        if (leadLayout.size() < 2)
            throw HostError("the leading fields must hold the individual IDs as the second");
        // Needed before readPed, whose allocator makes the matrix in the middle of the reading.
        KeptObjects kept(keptList, token);
        HostPoll poll(token, R_NilValue);
        SEXP codes = R_NilValue;
        PedText text = readPed(
            file, ".ped file", interruptCheckpoint(poll), markers, leadLayout, phenotypes,
            alleles, [&](std::size_t nIndividuals) {
                // An R matrix has an int row count, so this test must precede the cast below.
                if (nIndividuals > INT_MAX)
                    throw HostError("the .ped file '" + file +
                                    "' has more than 2^31 - 1 individuals");
                // Multiplied as doubles, since the integer product could wrap around and pass the
                // test.
                if (static_cast<double>(nIndividuals) * 2.0 * static_cast<double>(markers) >
                    static_cast<double>(R_XLEN_T_MAX))
                    throw HostError("the genotypes of the .ped file '" + file +
                                    "' are too many for one R matrix");
                codes = kept.allocateMatrix(INTSXP, static_cast<int>(nIndividuals),
                                            static_cast<int>(2 * markers));
                // The pointer stays valid for the whole reading: kept holds the matrix, and R's
                // collector does not move objects.
                return INTEGER(codes);
            });
        SEXP leadColumns = columnList(kept, text.lead);
        SEXP result = kept.allocate(VECSXP, 6);
        hostCall(token, [&] {
            SEXP alleleText = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(markers)));
            SEXP alleleCounts = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(markers)));
            for (std::size_t m = 0; m < markers; m++) {
                // A marker without any complete genotype gets an empty string here and the count
                // 0.
                SET_STRING_ELT(alleleText, static_cast<R_xlen_t>(m),
                               Rf_mkCharLenCE(text.alleles[m].data(),
                                              static_cast<int>(text.alleles[m].size()),
                                              CE_NATIVE));
                INTEGER(alleleCounts)[m] = text.nAlleles[m];
            }
            // The order must match the indices given to SET_VECTOR_ELT below.
            const char *names[] = {"lead", "codes", "alleles", "nAlleles", "missing",
                                   "halfMissing"};
            SEXP fieldNames = PROTECT(Rf_allocVector(STRSXP, 6));
            for (int k = 0; k < 6; k++)
                SET_STRING_ELT(fieldNames, k, Rf_mkChar(names[k]));
            Rf_setAttrib(result, R_NamesSymbol, fieldNames);
            SET_VECTOR_ELT(result, 0, leadColumns);
            // rows named by the individual IDs, set here, where nothing else
            // refers to the matrix, so that it is not copied
            SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
            SET_VECTOR_ELT(dimnames, 0, VECTOR_ELT(leadColumns, 1));
            SET_VECTOR_ELT(dimnames, 1, columnNames);
            Rf_setAttrib(codes, R_DimNamesSymbol, dimnames);
            SET_VECTOR_ELT(result, 1, codes);
            SET_VECTOR_ELT(result, 2, alleleText);
            SET_VECTOR_ELT(result, 3, alleleCounts);
            // Returned as doubles because a count of genotypes can pass the int range: 50000
            // individuals by 100000 markers are 5e9.
            SET_VECTOR_ELT(result, 4, Rf_ScalarReal(text.missing));
            SET_VECTOR_ELT(result, 5, Rf_ScalarReal(text.halfMissing));
            // The four vectors protected in this callback; result, codes and leadColumns are held
            // by kept instead.
            UNPROTECT(4);
            return R_NilValue;
        });
    });
    outcome.raise(token);
    UNPROTECT(2);
    // kept in the order made: the codes, the leading columns, the result
    return VECTOR_ELT(keptList, 2);
}
