// Reading the GT calls of VCF and BCF files with htslib into allele codes.
// The reading (readSites) is plain C++ over htslib and never calls R; the
// .Call routine checks its arguments, stages the sites behind an external
// pointer, and builds the R result once the reading is over.
#include "vcf/vcf.h"

#include "host/host.h"
#include "messages/formatted.h"

#ifdef TAVILOR_HAVE_HTSLIB

#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <R_ext/Utils.h>

namespace {

// The sites read so far, in file order (layout in vcf.h).
struct VcfSites {
    std::vector<std::string> samples;
    std::vector<std::string> contigNames;  // by htslib's contig id
    std::vector<int> contig;
    std::vector<std::int64_t> position;
    std::vector<std::string> id;
    std::vector<std::string> alleles;
    // 2 * samples.size() codes per site, in chunks of whole sites, so that
    // growing never copies what was read
    std::vector<std::vector<std::uint16_t>> codeChunks;
    double missing = 0;
    double haploid = 0;
};

// Owners of htslib's objects, each freed by its own function.
struct CloseFile { void operator()(htsFile *file) const { hts_close(file); } };
struct FreeHeader { void operator()(bcf_hdr_t *header) const { bcf_hdr_destroy(header); } };
struct FreeRecord { void operator()(bcf1_t *record) const { bcf_destroy(record); } };
struct FreeIndex { void operator()(hts_idx_t *index) const { hts_idx_destroy(index); } };
struct FreeTabix { void operator()(tbx_t *index) const { tbx_destroy(index); } };
struct FreeIterator { void operator()(hts_itr_t *iterator) const { hts_itr_destroy(iterator); } };

struct Buffers {
    kstring_t line = KS_INITIALIZE;
    int32_t *calls = nullptr;
    int capacity = 0;
    ~Buffers()
    {
        ks_free(&line);
        std::free(calls);
    }
};

// "record 12 (chr1:10468)": where a failure lies, for the messages.
std::string placeOf(std::int64_t record, const bcf_hdr_t *header, const bcf1_t *site)
{
    return formatted("record %lld (%s:%lld)", static_cast<long long>(record),
                  bcf_hdr_id2name(header, site->rid), static_cast<long long>(site->pos + 1));
}

bool readSites(const char *path, const char *region, int maxAlleles,
               const std::function<bool()> &keepGoing, VcfSites *sites, std::string *error)
{
    errno = 0;
    std::unique_ptr<htsFile, CloseFile> file(hts_open(path, "r"));
    if (!file) {
        *error = formatted("cannot open '%s' as a VCF or BCF file%s%s", path, errno ? ": " : "",
                        errno ? std::strerror(errno) : "");
        return false;
    }
    const htsFormat *kind = hts_get_format(file.get());
    if (kind->category != variant_data) {
        *error = formatted("'%s' is not a VCF or BCF file", path);
        return false;
    }
    std::unique_ptr<bcf_hdr_t, FreeHeader> header(bcf_hdr_read(file.get()));
    if (!header) {
        *error = formatted("cannot read the header of the VCF file '%s'", path);
        return false;
    }
    bcf_hdr_t *hdr = header.get();
    const int gtId = bcf_hdr_id2int(hdr, BCF_DT_ID, "GT");
    if (gtId < 0 || !bcf_hdr_idinfo_exists(hdr, BCF_HL_FMT, gtId)) {
        *error = formatted("'%s' has no GT field: its header declares no FORMAT/GT, the "
                        "genotype calls that are read",
                        path);
        return false;
    }
    const int nSamples = bcf_hdr_nsamples(hdr);
    if (nSamples == 0) {
        *error = formatted("'%s' has no samples: its header line names no sample columns", path);
        return false;
    }
    for (int i = 0; i < nSamples; i++)
        sites->samples.emplace_back(hdr->samples[i]);

    const bool isBcf = kind->format == bcf;
    std::unique_ptr<hts_idx_t, FreeIndex> bcfIndex;
    std::unique_ptr<tbx_t, FreeTabix> tabix;
    std::unique_ptr<hts_itr_t, FreeIterator> iterator;
    if (region[0] != '\0') {
        if (isBcf) {
            bcfIndex.reset(bcf_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL));
        } else if (kind->compression == bgzf) {
            tabix.reset(tbx_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL));
        } else {
            *error = formatted("'%s' is not bgzipped, so it has no index to read the region "
                            "'%s' through: compress it with bgzip and index it with tabix",
                            path, region);
            return false;
        }
        if (!bcfIndex && !tabix) {
            *error = formatted("'%s' has no index (%s) to read the region '%s' through", path,
                            isBcf ? ".csi" : ".tbi or .csi", region);
            return false;
        }
        iterator.reset(isBcf ? bcf_itr_querys(bcfIndex.get(), hdr, region)
                             : tbx_itr_querys(tabix.get(), region));
        if (!iterator) {
            *error = formatted("the region '%s' is not one of '%s': give it as CHROM, "
                            "CHROM:FROM-TO or CHROM:FROM, with a CHROM of the file's index",
                            region, path);
            return false;
        }
    }

    std::unique_ptr<bcf1_t, FreeRecord> record(bcf_init());
    if (!record)
        throw std::bad_alloc();
    bcf1_t *site = record.get();
    Buffers buffers;
    const std::size_t perSite = 2 * static_cast<std::size_t>(nSamples);
    const std::size_t chunkSize = perSite * std::max<std::size_t>(1, (std::size_t(1) << 22) / perSite);
    for (std::int64_t number = 1;; number++) {
        if (number % 1024 == 0 && !keepGoing()) {
            *error = formatted("reading '%s' was interrupted", path);
            return false;
        }
        int status;
        if (!iterator) {
            status = bcf_read(file.get(), hdr, site);
        } else if (isBcf) {
            status = bcf_itr_next(file.get(), iterator.get(), site);
        } else {
            status = tbx_itr_next(file.get(), tabix.get(), iterator.get(), &buffers.line);
            if (status >= 0)
                status = vcf_parse1(&buffers.line, hdr, site) == 0 ? 0 : -2;
        }
        if (status == -1)
            break;
        if (status < -1 || site->errcode) {
            std::string after = sites->position.empty()
                ? std::string("the first record")
                : formatted("the record after %s:%lld", sites->contigNames[sites->contig.back()].c_str(),
                         static_cast<long long>(sites->position.back()));
            *error = formatted("'%s': record %lld (%s) cannot be read as a VCF record", path,
                            static_cast<long long>(number), after.c_str());
            return false;
        }
        if (bcf_unpack(site, BCF_UN_STR) < 0) {
            *error = formatted("'%s': %s cannot be unpacked", path,
                            placeOf(number, hdr, site).c_str());
            return false;
        }
        const int nAlleles = site->n_allele;
        if (nAlleles > maxAlleles) {
            *error = formatted("'%s': %s has %d alleles, more than the %d that the LD engine "
                            "fits for one marker",
                            path, placeOf(number, hdr, site).c_str(), nAlleles, maxAlleles);
            return false;
        }
        if (site->pos + 1 > INT_MAX) {
            *error = formatted("'%s': %s lies beyond position 2^31 - 1, which the scans cannot "
                            "hold", path, placeOf(number, hdr, site).c_str());
            return false;
        }

        if (sites->codeChunks.empty() || sites->codeChunks.back().size() == chunkSize) {
            sites->codeChunks.emplace_back();
            sites->codeChunks.back().reserve(chunkSize);
        }
        std::vector<std::uint16_t> &chunk = sites->codeChunks.back();
        const std::size_t first = chunk.size();
        chunk.resize(first + perSite, 0);
        std::uint16_t *copy1 = chunk.data() + first;
        std::uint16_t *copy2 = copy1 + nSamples;
        const int nValues = bcf_get_genotypes(hdr, site, &buffers.calls, &buffers.capacity);
        if (nValues <= 0) {
            sites->missing += nSamples;
        } else {
            const int ploidy = nValues / nSamples;
            for (int i = 0; i < nSamples; i++) {
                const int32_t *call = buffers.calls + static_cast<std::ptrdiff_t>(i) * ploidy;
                int nCopies = 0;
                bool missing = false;
                while (nCopies < ploidy && call[nCopies] != bcf_int32_vector_end) {
                    if (bcf_gt_is_missing(call[nCopies]))
                        missing = true;
                    nCopies++;
                }
                if (nCopies > 2) {
                    *error = formatted("'%s': %s holds a call of %d alleles for sample '%s'; "
                                    "only diploid (and haploid) calls are read",
                                    path, placeOf(number, hdr, site).c_str(), nCopies,
                                    hdr->samples[i]);
                    return false;
                }
                if (missing || nCopies == 0) {
                    sites->missing += 1;
                    continue;
                }
                if (nCopies == 1) {
                    sites->haploid += 1;
                    continue;
                }
                const int allele1 = bcf_gt_allele(call[0]);
                const int allele2 = bcf_gt_allele(call[1]);
                if (allele1 >= nAlleles || allele2 >= nAlleles) {
                    *error = formatted("'%s': %s gives sample '%s' the allele %d, but the site "
                                    "has only %d alleles (0 to %d)",
                                    path, placeOf(number, hdr, site).c_str(), hdr->samples[i],
                                    allele1 >= nAlleles ? allele1 : allele2, nAlleles,
                                    nAlleles - 1);
                    return false;
                }
                copy1[i] = static_cast<std::uint16_t>(allele1 + 1);
                copy2[i] = static_cast<std::uint16_t>(allele2 + 1);
            }
        }

        if (static_cast<std::size_t>(site->rid) >= sites->contigNames.size())
            sites->contigNames.resize(site->rid + 1);
        if (sites->contigNames[site->rid].empty())
            sites->contigNames[site->rid] = bcf_hdr_id2name(hdr, site->rid);
        sites->contig.push_back(site->rid);
        sites->position.push_back(site->pos + 1);
        sites->id.emplace_back(site->d.id);
        std::string alleles = site->d.allele[0];
        for (int a = 1; a < nAlleles; a++) {
            alleles += ',';
            alleles += site->d.allele[a];
        }
        sites->alleles.push_back(std::move(alleles));
    }
    return true;
}

void freeSites(SEXP holder)
{
    delete static_cast<VcfSites *>(R_ExternalPtrAddr(holder));
    R_ClearExternalPtr(holder);
}

SEXP strings(const std::vector<std::string> &values)
{
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(values.size())));
    for (std::size_t k = 0; k < values.size(); k++)
        SET_STRING_ELT(out, static_cast<R_xlen_t>(k), Rf_mkChar(values[k].c_str()));
    UNPROTECT(1);
    return out;
}

} // namespace

extern "C" SEXP readVcfGenotypes(SEXP path, SEXP region, SEXP maxAlleles)
{
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
        Rf_error("'path' must be the path of a VCF or BCF file");
    if (TYPEOF(region) != STRSXP || XLENGTH(region) != 1 || STRING_ELT(region, 0) == NA_STRING)
        Rf_error("'region' must be a single string, \"\" for the whole file");
    if (TYPEOF(maxAlleles) != INTSXP || XLENGTH(maxAlleles) != 1 ||
        INTEGER(maxAlleles)[0] == NA_INTEGER || INTEGER(maxAlleles)[0] < 1)
        Rf_error("'maxAlleles' must be a single positive integer");

    // the staged sites belong to the holder from here on: an R error while
    // the result is built leaves them to its finalizer
    SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(holder, freeSites, TRUE);
    VcfSites *sites = new (std::nothrow) VcfSites;
    if (!sites)
        Rf_error("not enough memory for the genotypes of the VCF file");
    R_SetExternalPtrAddr(holder, sites);

    // the reading polls for interrupts now and then; an interrupt stops it
    // and goes on as R's own once the reader's objects are gone
    SEXP token = PROTECT(R_MakeUnwindCont());
    HostOutcome outcome = runGuarded([&] {
        HostPoll poll(token, R_NilValue);
        std::string error;
        if (!readSites(CHAR(STRING_ELT(path, 0)), CHAR(STRING_ELT(region, 0)),
                       INTEGER(maxAlleles)[0], [&poll] { return poll.interruptsOnly(); },
                       sites, &error)) {
            poll.throwUnwind();
            throw HostError(error);
        }
    });
    if (outcome.unwinding || outcome.message[0])
        freeSites(holder);
    outcome.raise(token);

    const R_xlen_t nSites = static_cast<R_xlen_t>(sites->position.size());
    const int nSamples = static_cast<int>(sites->samples.size());
    if (2.0 * static_cast<double>(nSites) > INT_MAX) {
        freeSites(holder);
        Rf_error("the file holds more than 2^30 sites; read it by region");
    }
    const char *names[] = {"samples", "chromosome", "id", "alleles", "position",
                           "codes", "missing", "haploid"};
    const int nFields = 8;
    SEXP result = PROTECT(Rf_allocVector(VECSXP, nFields));
    SEXP fieldNames = PROTECT(Rf_allocVector(STRSXP, nFields));
    for (int k = 0; k < nFields; k++)
        SET_STRING_ELT(fieldNames, k, Rf_mkChar(names[k]));
    Rf_setAttrib(result, R_NamesSymbol, fieldNames);

    SET_VECTOR_ELT(result, 0, strings(sites->samples));
    SEXP chromosome = Rf_allocVector(STRSXP, nSites);
    SET_VECTOR_ELT(result, 1, chromosome);
    // one CHARSXP per contig, shared by its sites
    SEXP contigs = PROTECT(strings(sites->contigNames));
    for (R_xlen_t s = 0; s < nSites; s++)
        SET_STRING_ELT(chromosome, s, STRING_ELT(contigs, sites->contig[s]));
    SET_VECTOR_ELT(result, 2, strings(sites->id));
    SET_VECTOR_ELT(result, 3, strings(sites->alleles));
    SEXP position = Rf_allocVector(INTSXP, nSites);
    SET_VECTOR_ELT(result, 4, position);
    for (R_xlen_t s = 0; s < nSites; s++)
        INTEGER(position)[s] = static_cast<int>(sites->position[s]);
    SEXP codes = Rf_allocMatrix(INTSXP, nSamples, static_cast<int>(2 * nSites));
    SET_VECTOR_ELT(result, 5, codes);
    int *cells = INTEGER(codes);
    for (const std::vector<std::uint16_t> &chunk : sites->codeChunks)
        for (std::uint16_t code : chunk)
            *cells++ = code;
    SET_VECTOR_ELT(result, 6, Rf_ScalarReal(sites->missing));
    SET_VECTOR_ELT(result, 7, Rf_ScalarReal(sites->haploid));

    freeSites(holder);
    UNPROTECT(5);
    return result;
}

extern "C" SEXP vcfReaderAvailable(void)
{
    return Rf_ScalarLogical(TRUE);
}

#else

extern "C" SEXP readVcfGenotypes(SEXP, SEXP, SEXP)
{
    Rf_error("this installation of Tavilor was built without htslib, which reads VCF and BCF "
             "files: install it (on Debian: apt-get install libhts-dev) and reinstall Tavilor");
    return R_NilValue;
}

extern "C" SEXP vcfReaderAvailable(void)
{
    return Rf_ScalarLogical(FALSE);
}

#endif
