// Writes the simulated panel of bench/biobank.R: a PLINK .bed/.bim/.fam of
// N individuals and M SNPs on C chromosomes, in blocks of LD. Each block (5
// to 60 SNPs) has 2 to 8 founder haplotypes, drawn with skewed weights; an
// individual's two haplotypes in a block are founders, each allele of them
// flipped with probability 0.005; 1% of the calls are missing. SNPs lie
// 1 to 3,999 bases apart (2 kb on average). The founders and the block
// layout depend on the seed alone, and individual k draws the same
// haplotypes whatever N is: a smaller panel holds the first individuals of a
// larger one.
//
// Usage: biobank-panel PREFIX N M C SEED   (compile: g++ -O2 -o biobank-panel)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// splitmix64: a small, fast generator with streams keyed by any number
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

struct Stream {
    std::uint64_t state;
    explicit Stream(std::uint64_t key) : state(mix(key)) {}
    std::uint64_t next() { return mix(state++); }
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: biobank-panel PREFIX N M C SEED\n");
        return 2;
    }
    std::string prefix = argv[1];
    long nIndividuals = std::atol(argv[2]);
    long nSnp = std::atol(argv[3]);
    long nChromosome = std::atol(argv[4]);
    std::uint64_t seed = std::strtoull(argv[5], nullptr, 10);
    long bytesPerSnp = (nIndividuals + 3) / 4;

    std::FILE *bed = std::fopen((prefix + ".bed").c_str(), "wb");
    std::FILE *bim = std::fopen((prefix + ".bim").c_str(), "w");
    std::FILE *fam = std::fopen((prefix + ".fam").c_str(), "w");
    if (!bed || !bim || !fam) {
        std::perror("biobank-panel");
        return 1;
    }
    const unsigned char magic[3] = {0x6c, 0x1b, 0x01};
    std::fwrite(magic, 1, 3, bed);
    for (long k = 0; k < nIndividuals; k++)
        std::fprintf(fam, "f%ld i%ld 0 0 0 -9\n", k + 1, k + 1);

    Stream layout(seed);
    std::vector<unsigned char> haplotype1(nIndividuals), haplotype2(nIndividuals);
    std::vector<unsigned char> founders;
    std::vector<double> weights;
    std::vector<unsigned char> row(bytesPerSnp);
    long snp = 0, block = 0;
    for (long chromosome = 1; chromosome <= nChromosome; chromosome++) {
        long last = nSnp * chromosome / nChromosome;
        long position = 10000;
        while (snp < last) {
            long length = std::min(last - snp, 5 + static_cast<long>(layout.next() % 56));
            int nFounder = 2 + static_cast<int>(layout.next() % 7);
            weights.assign(nFounder, 0);
            double total = 0;
            for (int f = 0; f < nFounder; f++)
                total += weights[f] = 1.0 / (1 + f) + 0.05 * layout.uniform();
            founders.assign(static_cast<std::size_t>(nFounder) * length, 0);
            for (long s = 0; s < length; s++) {
                double frequency = 0.05 + 0.45 * layout.uniform();
                for (int f = 0; f < nFounder; f++)
                    founders[f * length + s] = layout.uniform() < frequency;
            }
            auto draw = [&](Stream &stream) {
                double u = stream.uniform() * total;
                int f = 0;
                while (f + 1 < nFounder && u >= weights[f])
                    u -= weights[f++];
                return static_cast<unsigned char>(f);
            };
            for (long k = 0; k < nIndividuals; k++) {
                Stream person(seed ^ (static_cast<std::uint64_t>(block) << 32) ^
                              static_cast<std::uint64_t>(k) * 0x100000001b3ULL);
                haplotype1[k] = draw(person);
                haplotype2[k] = draw(person);
            }
            for (long s = 0; s < length; s++, snp++) {
                position += 1 + static_cast<long>(layout.next() % 3999);
                std::fprintf(bim, "%ld\tsnp%ld\t0\t%ld\tA\tG\n", chromosome, snp + 1, position);
                std::fill(row.begin(), row.end(), 0);
                Stream calls(seed * 31 + static_cast<std::uint64_t>(snp) * 0x9e3779b9ULL + 7);
                for (long k = 0; k < nIndividuals; k++) {
                    std::uint64_t bits = calls.next();
                    int a = founders[haplotype1[k] * length + s] ^ ((bits & 1023) < 5);
                    int b = founders[haplotype2[k] * length + s] ^ (((bits >> 10) & 1023) < 5);
                    // .bed codes: 0 two first alleles, 2 one of each, 3 two
                    // second alleles, 1 missing
                    int code = ((bits >> 20) % 100) == 0 ? 1 : (a + b == 0 ? 0 : a + b == 1 ? 2 : 3);
                    row[k / 4] |= static_cast<unsigned char>(code << (2 * (k % 4)));
                }
                std::fwrite(row.data(), 1, row.size(), bed);
            }
            block++;
        }
    }
    bool ok = std::fclose(bed) == 0;
    ok = std::fclose(bim) == 0 && ok;
    ok = std::fclose(fam) == 0 && ok;
    return ok ? 0 : 1;
}
