#ifndef TAVILOR_PLINKTEXT_ROUTINES_H
#define TAVILOR_PLINKTEXT_ROUTINES_H

// The .Call routines of the PLINK text readers (entries.cpp).
//
// Conventions
// - path is a character vector of one element, the file's path as R expanded
//   it; a layout is list(kinds, labels): one column kind ("text", "real",
//   "whole", "phenotype") and one label (for messages) per field.
// - fileKind returns "regular", "pipe", "other" or "absent", from stat()
//   alone: it never opens the file, so it cannot wait on a pipe (readPed
//   uses it as well).
// - readPlinkTable returns the list of columns of a .fam, .bim or .map
//   (character, double or integer vectors); layouts is a list of layouts, of
//   which the one of the first line's field count is taken.
// - readPedText returns list(lead = the columns of the leading fields, codes
//   = the integer matrix of allele codes, its rows named by the individual IDs
//   and its columns by columnNames, alleles = per marker its alleles in
//   code order joined by commas, nAlleles = per marker their number, missing,
//   halfMissing = the counts of genotypes with two and with one missing
//   allele).
// - Every failure is an R error whose message names the file and the line;
//   an interrupt ends the reading within a tenth of a second and goes on as
//   R's own once the reader's objects are gone.

#include <Rinternals.h>

extern "C" {

SEXP fileKind(SEXP path);

SEXP readPlinkTable(SEXP path, SEXP what, SEXP layouts, SEXP missingPhenotypes);

SEXP readPedText(SEXP path, SEXP nMarker, SEXP lead, SEXP missingPhenotypes,
                 SEXP missingAlleles, SEXP columnNames);

}

#endif
