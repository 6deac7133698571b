// Registration of the package's native routines with R: the .C routines with
// their argument counts and types, and the .Call routines. Lookup by symbol
// name stays on, because the bit-vector handle routines are reached that way.

#include "entries/routines.h"
#include "plink/routines.h"
#include "plinktext/routines.h"
#include "vcf/vcf.h"

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

extern "C" {
// With C linkage the linker matches names only, so a parameter changed at a definition still links
// against these declarations. Change the declaration, the type array and the argument count
// together.
void getDimOfFile(char **fileName, int *nLines, int *nLead, int *nMarker, int *status);
void getPed(char **fileName, int *ped, int *nRows, int *nCols, int *nNames,
            char **markerNames, int *status);
// From here on the routines are for .Call: they take and return SEXP, and need a count but no type
// array.
SEXP convert2(SEXP source, SEXP levels, SEXP byrow);
SEXP locatePedField(SEXP path, SEXP nNames, SEXP nRows, SEXP nCols);
SEXP codeZeros(SEXP x, SEXP columns);
SEXP systemMemory();
}

// The type arrays are not declared const because R 4.2 declares the types
// field of R_CMethodDef without const; nothing writes to them.
namespace {

// One entry per parameter, in order: four integers, the threshold, verbose, six double matrices,
// the integer count matrix and the LOD matrix. R refuses a .C call whose argument has another
// type.
R_NativePrimitiveArgType getLDTypes[14] = {
    INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, INTSXP, REALSXP};

// The two extra integers after the marker count are bandWidth and bandOffset, which move the
// threshold to the seventh place.
R_NativePrimitiveArgType getLDbandTypes[16] = {
    INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, INTSXP, REALSXP};

// Equal to the band's types because positions and maxDistance are also integers in the fifth and
// sixth places.
R_NativePrimitiveArgType getLDdistTypes[16] = {
    INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, INTSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, INTSXP, REALSXP};

R_NativePrimitiveArgType getDimOfFileTypes[5] = {
    STRSXP, INTSXP, INTSXP, INTSXP, INTSXP};

// A char ** parameter is a character vector on R's side, hence STRSXP for the file name and the
// marker names.
R_NativePrimitiveArgType getPedTypes[7] = {
    STRSXP, INTSXP, INTSXP, INTSXP, INTSXP, STRSXP, INTSXP};

// Each count must equal the length of its type array, which R reads up to that count. The row of
// nulls ends the table, as R is not told its length.
const R_CMethodDef cMethods[] = {
    {"getLD", (DL_FUNC) &getLD, 14, getLDTypes},
    {"getLDband", (DL_FUNC) &getLDband, 16, getLDbandTypes},
    {"getLDdist", (DL_FUNC) &getLDdist, 16, getLDdistTypes},
    {"getDimOfFile", (DL_FUNC) &getDimOfFile, 5, getDimOfFileTypes},
    {"getPed", (DL_FUNC) &getPed, 7, getPedTypes},
    {NULL, NULL, 0, NULL}};

// R checks the number of arguments against the count here, and nothing checks the count against
// the function behind the cast. A new routine goes above the closing null row.
const R_CallMethodDef callMethods[] = {
    {"convert2", (DL_FUNC) &convert2, 3},
    {"locatePedField", (DL_FUNC) &locatePedField, 4},
    {"codeZeros", (DL_FUNC) &codeZeros, 2},
    {"ldScan", (DL_FUNC) &ldScan, 6},
    {"ldWindows", (DL_FUNC) &ldWindows, 8},
    {"ldPlinkBlocks", (DL_FUNC) &ldPlinkBlocks, 7},
    {"tableTarget", (DL_FUNC) &tableTarget, 2},
    {"tableOpen", (DL_FUNC) &tableOpen, 4},
    {"tableWrite", (DL_FUNC) &tableWrite, 3},
    {"tableCommit", (DL_FUNC) &tableCommit, 1},
    {"tableDiscard", (DL_FUNC) &tableDiscard, 1},
    {"statisticTable", (DL_FUNC) &statisticTable, 0},
    {"threadLimit", (DL_FUNC) &threadLimit, 0},
    {"codeCheckMessages", (DL_FUNC) &codeCheckMessages, 0},
    {"checkBedFile", (DL_FUNC) &checkBedFile, 3},
    {"readBedSnps", (DL_FUNC) &readBedSnps, 4},
    {"decodeBedSnps", (DL_FUNC) &decodeBedSnps, 3},
    {"fileKind", (DL_FUNC) &fileKind, 1},
    {"systemMemory", (DL_FUNC) &systemMemory, 0},
    {"readPlinkTable", (DL_FUNC) &readPlinkTable, 4},
    {"readPedText", (DL_FUNC) &readPedText, 6},
    {"readVcfGenotypes", (DL_FUNC) &readVcfGenotypes, 3},
    {"vcfReaderAvailable", (DL_FUNC) &vcfReaderAvailable, 0},
    {"ldPruneScan", (DL_FUNC) &ldPruneScan, 7},
    {"alleleCounts", (DL_FUNC) &alleleCounts, 3},
    {"ldIndexPairs", (DL_FUNC) &ldIndexPairs, 6},
    {"ldCorrelationMatrix", (DL_FUNC) &ldCorrelationMatrix, 5},
    {NULL, NULL, 0}};

} // namespace

// R finds this function by its name when it loads the library, so the part after R_init_ has to
// match the library's name.
extern "C" void R_init_Tavilor(DllInfo *dll)
{
    // The two NULLs stand for the .Fortran and .External tables, which the package does not have.
    R_registerRoutines(dll, cMethods, callMethods, NULL, NULL);
}
