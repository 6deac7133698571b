#ifndef TAVILOR_VCF_TEXT_RECORDS_H
#define TAVILOR_VCF_TEXT_RECORDS_H

// The records of VCF text, parsed here rather than by htslib: its parser
// turns every FORMAT field of every sample into binary values before GT can
// be asked for, and that was most of the reading time. This one walks each
// line once, takes the fixed columns and the GT subfield of each sample, and
// checks what htslib let pass: a record of fewer columns than the header's
// samples make (or of more), a POS that is not a whole number, a GT that is
// no call. Plain C++: no R and no htslib here.

#include "vcf/siteCalls.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The fixed fields of a record, as far as they were read (those of a BCF
// record are filled by its reader).
struct RecordFields {
    std::string_view chromosome;
    std::string_view id;
    std::string_view ref;
    std::string_view alt;   // "." for none
    std::int64_t position = -1; // 1-based; -1 until read
    int nAlleles = 0;
};

// Parses one record line of `length` bytes (line[length] readable, its end
// of line removed) into `record` and the site's `calls` (of as many samples
// as the header names). A site of more than maxAlleles alleles, and a line
// that is no record, throw RecordFault; `pacer` ticks as the samples go.
void parseTextRecord(const char *line, std::size_t length, int maxAlleles, RecordFields *record,
                     SiteCalls *calls, Pacer *pacer);

#endif
