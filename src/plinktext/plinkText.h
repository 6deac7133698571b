#ifndef TAVILOR_PLINKTEXT_PLINKTEXT_H
#define TAVILOR_PLINKTEXT_PLINKTEXT_H

// The contents of PLINK text files, read by the text source of
// textSource.h: tables of one record per line (.fam, .bim, .map) and the
// .ped, whose alleles are coded while it is read.
//
// Conventions
// - Fields are separated by runs of blanks, tabs and carriage returns; lines
//   without fields are skipped; every line with fields must have the count of
//   the layout, else the error names the line, its count and the expected one.
// - Column kinds: text; real (a decimal number: digits with an optional sign,
//   point and exponent, nothing else); whole (decimal digits with an optional
//   minus sign, within the int range); phenotype (a real, or one of the
//   missing labels, read as NA). A field of the wrong kind is an error naming
//   the file, the line, the field and the column's label.
// - Text is kept as one string of all fields of a column and the end of each,
//   for the caller to turn into R strings at once.
// - .ped allele codes: for each marker, its alleles (labels other than the
//   missing ones) are numbered from the rarest to the commonest in the
//   genotypes that have both alleles, and between alleles of equal count the
//   one seen first in the file gets the higher code, which is how PLINK 1.9
//   orders allele 1 and allele 2 when it writes a .bed from a .ped. A genotype
//   with a missing allele is missing as a whole (codes 0 0); the smaller code
//   comes first. Codes fill an int matrix of one row per individual and two
//   columns per marker, column-major, that the caller's allocator gives once
//   the number of individuals is known: before the genotypes are read for a
//   regular file (counted in a first pass), after them for a pipe.

#include "plinktext/textSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plinktext {

enum class ColumnKind { text, real, whole, phenotype };

struct ColumnField {
    ColumnKind kind;
    std::string label; // such as "base-pair position (4th field)"
};

using Layout = std::vector<ColumnField>;

class Column {
public:
    Column(const ColumnField &field, const std::vector<std::string> &missingPhenotypes)
        : field(field), missingPhenotypes(&missingPhenotypes)
    {
    }
    // Adds the field [begin, end) of the reader's current line.
    void add(const char *begin, const char *end, LineReader &lines);
    std::size_t size() const;

    ColumnField field;
    std::string text;              // text: the fields one after another
    std::vector<std::size_t> ends; // text: the end of each field in text
    std::vector<double> reals;     // real and phenotype
    std::vector<int> wholes;       // whole

private:
    const std::vector<std::string> *missingPhenotypes;
};

// The columns of a table file. The layout is the one whose field count the
// first line with fields has, else the first one.
std::vector<Column> readTable(TextSource &source, const std::vector<Layout> &layouts,
                              const std::vector<std::string> &missingPhenotypes);

struct PedText {
    std::vector<Column> lead;          // the six leading fields
    std::vector<std::string> alleles;  // per marker, its alleles in code order, comma-joined
    std::vector<int> nAlleles;         // per marker, its number of alleles
    std::size_t nIndividuals = 0;
    double missing = 0;                // genotypes with both alleles missing
    double halfMissing = 0;            // genotypes with one allele missing
};

// Gives the int matrix of nIndividuals rows and 2 * nMarker columns.
using CodeAllocator = std::function<int *(std::size_t nIndividuals)>;

PedText readPed(const std::string &path, const std::string &what, Checkpoint checkpoint,
                std::size_t nMarker, const Layout &lead,
                const std::vector<std::string> &missingPhenotypes,
                const std::vector<std::string> &missingAlleles, CodeAllocator allocate);

} // namespace plinktext

#endif
