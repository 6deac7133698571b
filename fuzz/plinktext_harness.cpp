// libFuzzer harness of the PLINK text readers (src/plinktext), which are plain
// C++: arbitrary bytes are written to a file and read as a .bim, as a .map
// (either layout) and as a .ped of 0 to 7 markers. A reader either throws
// std::runtime_error or gives results that hold together: as many values in
// every column, and for the .ped, codes between 0 and the marker's number of
// alleles, the smaller first, both or neither missing, the missing counts
// those of the codes, and alleles listed where some are counted.
//
// Input layout: byte 0 chooses the .ped's number of markers (0 to 7); the
// rest is the file.
#include "plinktext/plinkText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace plinktext;

static std::string scratchFile;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratchFile = (access("/dev/shm", W_OK) == 0 ? "/dev/shm/tavilor-fuzz-plinktext-"
                                                 : "/tmp/tavilor-fuzz-plinktext-") +
                  std::to_string(getpid());
    std::atexit([] { std::remove(scratchFile.c_str()); });
    return 0;
}

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

static void checkColumns(const std::vector<Column> &columns)
{
    for (const Column &column : columns) {
        check(column.size() == columns.front().size());
        if (column.field.kind == ColumnKind::text && !column.ends.empty())
            check(column.ends.back() == column.text.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t nMarker = data[0] % 8;
    FILE *file = std::fopen(scratchFile.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    const std::vector<std::string> missingPhenotypes = {"-9", "0", "NA"};
    const Layout bim = {{ColumnKind::text, "chromosome"}, {ColumnKind::text, "name"},
                        {ColumnKind::real, "cM"},         {ColumnKind::whole, "position"},
                        {ColumnKind::text, "allele 1"},   {ColumnKind::text, "allele 2"}};
    const std::vector<Layout> maps = {
        {{ColumnKind::text, "chromosome"}, {ColumnKind::text, "name"},
         {ColumnKind::real, "cM"}, {ColumnKind::whole, "position"}},
        {{ColumnKind::text, "chromosome"}, {ColumnKind::text, "name"},
         {ColumnKind::whole, "position"}}};
    for (const std::vector<Layout> &layouts : {std::vector<Layout>{bim}, maps}) {
        try {
            TextSource source(scratchFile, "file", [] {});
            checkColumns(readTable(source, layouts, missingPhenotypes));
        } catch (const std::runtime_error &) {
        }
    }

    const Layout lead = {{ColumnKind::text, "family"}, {ColumnKind::text, "individual"},
                         {ColumnKind::text, "father"}, {ColumnKind::text, "mother"},
                         {ColumnKind::text, "sex"},    {ColumnKind::phenotype, "phenotype"}};
    std::vector<int> codes;
    try {
        PedText text = readPed(scratchFile, ".ped file", [] {}, nMarker, lead,
                               missingPhenotypes, {"0", "N"}, [&](std::size_t n) {
                                   codes.assign(n * 2 * nMarker, -1);
                                   return codes.data();
                               });
        checkColumns(text.lead);
        const std::size_t n = text.nIndividuals;
        check(text.lead.front().size() == n && codes.size() == n * 2 * nMarker);
        double missing = 0;
        for (std::size_t m = 0; m < nMarker; m++) {
            // labels may hold commas, so only an empty list is told for sure
            check(text.alleles[m].empty() == (text.nAlleles[m] == 0));
            for (std::size_t i = 0; i < n; i++) {
                const int first = codes[2 * m * n + i];
                const int second = codes[(2 * m + 1) * n + i];
                check(first >= 0 && first <= second && second <= text.nAlleles[m]);
                check((first == 0) == (second == 0));
                missing += first == 0;
            }
        }
        check(missing == text.missing + text.halfMissing);
    } catch (const std::runtime_error &) {
    }
    return 0;
}
