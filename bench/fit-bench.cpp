// The fit alone, without R: the pairs of B1 (all pairs of a PLINK .bed) or B2
// (each SNP with its next 50) fitted on one thread by the scans' PairFitter,
// in the batches the scans use (up to 64 partners of one first marker).
//
// Usage: fit-bench BED_BASE MODE REPEATS [MARKERS] [OUT]
//   BED_BASE  a PLINK binary fileset without extension (.bed/.bim/.fam)
//   MODE      all | band50
//   REPEATS   timed runs; the median is printed
//   MARKERS   use only the first MARKERS SNPs (default all)
//   OUT       write every accepted pair's statistics (raw doubles) to OUT, so
//             that two builds can be compared bit for bit
//
// The environment variable FIT (maximum, the default of the R functions, or
// em) chooses the fit; TEST=0 leaves out the likelihood-ratio test.
//
// Prints "pairs=P median_s=T ns_per_pair=N min_ns_per_pair=M checksum=C" (the
// median and the fastest of the timed runs), then the kernel's path, the pairs
// it fitted, its EM steps per pair and its stops settled by exact
// log-likelihoods (in the last run). Under callgrind, run
// with REPEATS 1 and --toggle-collect='PairFitter::fitRow*' to count the
// instructions of the fit alone.

#include "ldengine/markerPanel.h"
#include "ldengine/pairFit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

int countLines(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return -1;
    int lines = 0;
    std::string line;
    while (std::getline(in, line))
        lines++;
    return lines;
}

// Allele codes from the two-bit calls of a SNP-major .bed: 00 homozygous for
// the first allele (1/1), 10 heterozygous (1/2), 11 homozygous for the second
// (2/2), 01 missing (0/0).
bool readBed(const std::string &base, int nIndividuals, int nMarker, int keep,
             std::vector<int> &first, std::vector<int> &second)
{
    std::ifstream in(base + ".bed", std::ios::binary);
    unsigned char magic[3];
    if (!in.read(reinterpret_cast<char *>(magic), 3) || magic[0] != 0x6c || magic[1] != 0x1b ||
        magic[2] != 0x01)
        return false;
    int bytes = (nIndividuals + 3) / 4;
    std::vector<unsigned char> row(bytes);
    first.assign(static_cast<std::size_t>(keep) * nIndividuals, 0);
    second.assign(first.size(), 0);
    for (int m = 0; m < keep && m < nMarker; m++) {
        if (!in.read(reinterpret_cast<char *>(row.data()), bytes))
            return false;
        for (int i = 0; i < nIndividuals; i++) {
            int call = row[i / 4] >> (2 * (i % 4)) & 3;
            int a = 0, b = 0;
            if (call == 0) a = b = 1;
            else if (call == 2) { a = 1; b = 2; }
            else if (call == 3) a = b = 2;
            first[static_cast<std::size_t>(m) * nIndividuals + i] = a;
            second[static_cast<std::size_t>(m) * nIndividuals + i] = b;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: fit-bench BED_BASE all|band50 REPEATS [MARKERS] [OUT]\n");
        return 2;
    }
    std::string base = argv[1];
    std::string mode = argv[2];
    int repeats = std::atoi(argv[3]);
    int nIndividuals = countLines(base + ".fam");
    int nMarker = countLines(base + ".bim");
    if (nIndividuals <= 0 || nMarker <= 0) {
        std::fprintf(stderr, "cannot read %s.fam / %s.bim\n", base.c_str(), base.c_str());
        return 1;
    }
    int keep = argc > 4 ? std::min(std::atoi(argv[4]), nMarker) : nMarker;
    std::vector<int> first, second;
    if (!readBed(base, nIndividuals, nMarker, keep, first, second)) {
        std::fprintf(stderr, "cannot read %s.bed\n", base.c_str());
        return 1;
    }
    MarkerPanel panel(nIndividuals, keep);
    for (int m = 0; m < keep; m++)
        panel.setMarker(m, &first[static_cast<std::size_t>(m) * nIndividuals],
                        &second[static_cast<std::size_t>(m) * nIndividuals], 1);

    int width = mode == "all" ? keep : 50;
    std::vector<int> partners(64);
    std::vector<PairStatistics> fits(64);
    bool accepted[64];
    std::vector<double> times;
    double checksum = 0;
    long long pairs = 0;
    KernelCounters counters;
    std::FILE *out = argc > 5 ? std::fopen(argv[5], "wb") : nullptr;
    FitOptions options;
    const char *fit = std::getenv("FIT");
    options.method = fit && std::string(fit) == "em" ? FitMethod::em : FitMethod::maximum;
    const char *test = std::getenv("TEST");
    options.test = !(test && std::string(test) == "0");
    options.kernelPath = kernelPathNamed(std::getenv("KERNEL_PATH"));
    for (int r = 0; r < repeats; r++) {
        PairFitter fitter(panel, options);
        checksum = 0;
        pairs = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < keep; i++) {
            int last = std::min(keep - 1, i + width);
            for (int j = i + 1; j <= last;) {
                int count = 0;
                for (; j <= last && count < 64; j++)
                    partners[count++] = j;
                fitter.fitRow(i, partners.data(), count, fits.data(), accepted);
                for (int k = 0; k < count; k++) {
                    if (!accepted[k])
                        continue;
                    pairs++;
                    checksum += fits[k].chiSq + fits[k].dPrime + fits[k].pValue;
                    if (out && r == 0) {
                        const PairStatistics &s = fits[k];
                        double values[7] = {s.chiSq, s.pValue, s.lod, s.dPrime,
                                            s.d,     s.delta2, s.delta};
                        std::fwrite(values, sizeof values, 1, out);
                    }
                }
            }
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count());
        counters = fitter.kernelCounters();
    }
    if (out)
        std::fclose(out);
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    std::printf("pairs=%lld median_s=%.4f ns_per_pair=%.1f min_ns_per_pair=%.1f checksum=%.17g "
                "path=%s fit=%s kernel_pairs=%lld steps_per_pair=%.3f exact_decisions=%lld\n",
                pairs, median, 1e9 * median / static_cast<double>(pairs),
                1e9 * times[0] / static_cast<double>(pairs), checksum,
                kernelPathName(usableKernelPath(options.kernelPath)),
                options.method == FitMethod::em ? "em" : "maximum", counters.pairs,
                static_cast<double>(counters.steps) / static_cast<double>(counters.pairs),
                counters.exactDecisions);
    return 0;
}
