// Genotype data input: the pedigree file reader and the genotype string converter.
//
// Conventions
// - Pedigree text file: line 1 holds one name per marker; every later line holds nLead
//   leading fields and then two allele codes per marker, all non-negative decimal integers.
//   Only the blank separates fields. A field begins at a letter or digit that starts its line
//   or follows a blank; any other character neither begins nor separates one. The data end at
//   the first line without fields or at end of file; a line cut off before its newline does
//   not count. Both routines start behind a UTF-8 byte-order mark (EF BB BF) that begins a
//   file they can seek in.
// - ped (getPed): field c of data line r, both from 0, lies at r * nCols + c; in R's
//   column-major terms a matrix of nCols rows and one column per data line.
// - markerNames (getPed): each element holds at most as many characters as the string the
//   caller passed in it (R's .C gives each string storage of its own length plus the
//   terminator). A longer header token is cut to that length and its rest skipped, so the
//   names and integers after it are still read from their own places.
// - Ownership: R owns every vector handed to the .C routines and the objects of .Call. Each
//   .C routine owns the FILE* it opens and closes it on every path. The counting functions
//   take the stream from their caller and leave it open, except that countLines closes it
//   before raising the stream-position error, since Rf_error jumps past the caller.
// - Failures: the .C routines report through their status element and lines on R's console
//   (host/console.h); the only R error of the reader is the stream-position error. getPed's
//   status is 0 when it read what it could, -1 when the file cannot be opened, and -2 when a
//   field holds a non-negative number above INT_MAX: the load stops there, so that field is
//   the first element of ped left as the caller passed it. The reader holds no C++ object
//   that owns memory, so Rf_error never skips a destructor.
// - Interrupts: countLines and getPed let R act on a pending interrupt every 20 ms of
//   reading (pollInterrupts); an interrupt ends the call as R's own, the file closed first.
// - convert2 returns a new integer matrix of level codes, 1-based in the order of levels,
//   NA_INTEGER where no level matches or past the end of a shorter string.
// - codeZeros(x, columns) counts, in the first columns (an even number) of an integer or
//   double matrix, the codes 0 or NA (NaN) per column ("zeros") and per pair of columns
//   2p + 1, 2p + 2 the rows where both are ("both"), as doubles.
#ifndef TAVILOR_INPUT_INPUT_H
#define TAVILOR_INPUT_INPUT_H

#include <chrono>
#include <cstdio>

#define R_NO_REMAP
#include <Rinternals.h>

// True only for the blank.
int isWhitespace(int c);

// Reads one line through its newline and returns its number of fields; -1 when the end of
// the file (or a read error) comes first. With checkIntegers nonzero, a letter ends the read
// with -2 - (fields begun before it), leaving the rest of the line unread.
int countWords(FILE *stream, int checkIntegers);

// Checks the data lines from the current position: their number, -1 on a wrong field count,
// or the code of countWords (-2 or below) on a letter.
int countLines(FILE *stream, int nMarker, int nLead);

// Opens the file for reading as text, behind a UTF-8 byte-order mark that begins it; NULL
// when it cannot be opened.
FILE *openPedFile(const char *path);

// Lets R act on a pending interrupt; when that ends the call (a long jump), the stream is
// closed first.
void pollInterrupts(FILE *stream);

// True, and lastPoll moved to now, when 20 ms have passed since lastPoll.
bool pollDue(std::chrono::steady_clock::time_point &lastPoll);

extern "C" {

void getDimOfFile(char **fileName, int *nLines, int *nLead, int *nMarker, int *status);

void getPed(char **fileName, int *ped, int *nRows, int *nCols, int *nNames,
            char **markerNames, int *status);

SEXP convert2(SEXP source, SEXP levels, SEXP byrow);

// The first place of a pedigree file where getPed's reading and the lines disagree: the
// fields read as getPed reads them (white-space delimited, nNames of them the header's names,
// then nRows data lines), each of which must be a non-negative int, nCols of them on each
// data line. NULL when all are; else list(line = the line in the file from 1, field = the
// field's number on its line from 1, or for kind "count" the line's number of fields, text =
// the field, bytes outside printable ASCII as \xNN, kind = "field" for no number, "beyond"
// for digits beyond INT_MAX, "count" for a data line of another number of fields).
SEXP locatePedField(SEXP path, SEXP nNames, SEXP nRows, SEXP nCols);

}

#endif
