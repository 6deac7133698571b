#ifndef TAVILOR_BINARY_PAIRS_H
#define TAVILOR_BINARY_PAIRS_H

// The pairs of a genome window as a record of a binary table file
// (ldGenome(file = "*.ldbin"), read back by readLdBinary() in R): what R
// reads with readBin() into columns, without parsing text.
//
// A record, in the byte order of the machine that wrote it (the file's
// header tells which):
//   int32 chromosome        of the window's pairs, counted from 1 among the
//                           chromosome names of the header
//   int32 n                 pairs in the record
//   int32 index1[n], index2[n]   the pairs' markers, input indices from 1
//   then per statistic, in the header's order: float64[n] for a real
//   statistic, int32[n] for an integer one, R's NA as R stores it
// so that a pair costs 8 bytes plus 8 per real and 4 per integer statistic.
// The header is written by R (R/genome.R).
//
// Conventions: a pure function on plain data, usable from any thread.

#include "scan/sinks.h"
#include "scan/textBuffer.h"

#include <vector>

// Appends the record of the pairs (index1, index2 and their statistics'
// values in pairs) of chromosome (counted from 0) to out.
void appendBinaryPairs(int chromosome, const std::vector<int> &index1,
                       const std::vector<int> &index2, const PairList &pairs, TextBuffer &out);

#endif
