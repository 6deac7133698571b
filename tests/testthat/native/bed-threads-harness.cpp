// Test-only entry that reads a .bed through one BedFile from several threads
// at once, as the genome scan's workers will: each thread reads windows of
// SNPs (runs and scattered SNPs) and decodes them, and every window must
// match the same window read and decoded by the calling thread alone.
#include "plink/bedFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The SNPs of window w of thread t: a run of 7 and 3 scattered SNPs.
std::vector<std::int64_t> windowSnps(int t, int w, std::int64_t nSnp)
{
    std::vector<std::int64_t> snps;
    std::int64_t start = (31 * t + 17 * w) % nSnp;
    for (int k = 0; k < 7; k++)
        snps.push_back((start + k) % nSnp);
    for (int k = 1; k <= 3; k++)
        snps.push_back((start * 7 + 13 * k) % nSnp);
    return snps;
}

bool readDecoded(const plink::BedFile &bed, const std::vector<std::int64_t> &snps,
                 std::vector<std::uint8_t> *calls, std::string *error)
{
    const std::int64_t n = bed.nIndividuals();
    std::vector<std::uint8_t> blocks(snps.size() * plink::bytesPerSnp(n));
    if (!bed.readSnps(snps.data(), static_cast<std::int64_t>(snps.size()), blocks.data(), error))
        return false;
    calls->assign(snps.size() * n, 0);
    for (std::size_t s = 0; s < snps.size(); s++)
        plink::decodeBedSnp(blocks.data() + s * plink::bytesPerSnp(n), n, calls->data() + s * n);
    return true;
}

} // namespace

extern "C" void bedThreadsHarness(char **path, int *nIndividuals, int *nSnp, int *nThreads,
                                  int *nWindows, int *mismatches, char **message)
{
    plink::BedFile bed;
    std::string error;
    if (!bed.open(path[0], *nIndividuals, *nSnp, &error)) {
        std::strncpy(message[0], error.c_str(), 199);
        return;
    }
    const int threads = *nThreads;
    const int windows = *nWindows;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            std::vector<std::uint8_t> calls;
            std::vector<std::uint8_t> expected;
            std::string threadError;
            for (int w = 0; w < windows; w++) {
                std::vector<std::int64_t> snps = windowSnps(t, w, bed.nSnp());
                if (!readDecoded(bed, snps, &calls, &threadError)) {
                    wrong[t]++;
                    continue;
                }
                // one SNP at a time, each read on its own
                for (std::size_t s = 0; s < snps.size(); s++) {
                    std::vector<std::int64_t> one(1, snps[s]);
                    if (!readDecoded(bed, one, &expected, &threadError) ||
                        std::memcmp(expected.data(), calls.data() + s * bed.nIndividuals(),
                                    expected.size()) != 0)
                        wrong[t]++;
                }
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    *mismatches = 0;
    for (int count : wrong)
        *mismatches += count;
}
