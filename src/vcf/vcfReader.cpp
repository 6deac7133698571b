// Reading the GT calls of VCF and BCF files into genotypes (vcf.h). The
// reading (readSites) is plain C++ over htslib and never calls R but to
// poll for interrupts; the .Call routine checks its arguments, stages the
// sites behind an external pointer, and builds the R result once the
// reading is over.
#include "vcf/vcf.h"

#include "host/host.h"
#include "messages/formatted.h"

#ifdef TAVILOR_HAVE_HTSLIB

#include <htslib/hts.h>
#include <htslib/kseq.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include "vcf/genotypeStore.h"
#include "vcf/siteCalls.h"
#include "vcf/textRecords.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The sites read so far, in file order (layout in vcf.h).
struct VcfSites {
    // The sample names of the header, in its order. Their number sets the length of each call
    // array and, in the result, the rows of the code and haploid matrices.
    std::vector<std::string> samples;
    std::vector<std::string> contigNames; // in the order they first appear
    // From here to alleles, the vectors run in parallel, one element per site. contig[s] is an
    // index into contigNames, so with contigNames of "1", "2" the values 0, 0, 1 are two sites on
    // "1" and one on "2".
    std::vector<int> contig;
    // 1-based. An int holds them because both the text and the BCF path refuse positions above
    // INT_MAX before a site is stored.
    std::vector<int> position;
    std::vector<std::string> id;
    std::vector<std::string> alleles;
    std::unique_ptr<GenotypeStore> genotypes;
    // Totals over all sites, kept as doubles because sites times samples can pass the range of an
    // int.
    double missing = 0;
    double haploid = 0;
    // the haploid calls of sample i on chromosome contigNames[k],
    // haploidCalls[k][i]; empty for chromosomes without any
    std::vector<std::vector<int>> haploidCalls;
};

// The index of each chromosome name in VcfSites::contigNames; the sites of a
// chromosome come one after the other, so the last name is looked at first.
class ContigTable {
public:
    // Keeps the pointer, not a copy: the vector must outlive the table, and only the table may
    // append to it, or the indices in the map would no longer match.
    explicit ContigTable(std::vector<std::string> *names) : names(names) {}
    // Gives a name its index, appending it to the list when it is new. For the names "1", "1", "2"
    // it returns 0, 0, 1: the second comes from the shortcut, the others go through the map. A
    // chromosome that comes back later in the file gets its first index again.
    int indexOf(std::string_view name)
    {
        if (last >= 0 && (*names)[last] == name)
            return last;
        auto found = index.find(std::string(name));
        if (found == index.end()) {
            // The new index is the size of the list before the name is appended, which is the slot
            // that the name then takes.
            found = index.emplace(std::string(name), static_cast<int>(names->size())).first;
            names->emplace_back(name);
        }
        last = found->second;
        return last;
    }

private:
    std::vector<std::string> *names;
    std::unordered_map<std::string, int> index;
    int last = -1;
};

// Owners of htslib's objects, each freed by its own function.
struct CloseFile { void operator()(htsFile *file) const { hts_close(file); } };
struct FreeHeader { void operator()(bcf_hdr_t *header) const { bcf_hdr_destroy(header); } };
struct FreeRecord { void operator()(bcf1_t *record) const { bcf_destroy(record); } };
struct FreeIndex { void operator()(hts_idx_t *index) const { hts_idx_destroy(index); } };
struct FreeTabix { void operator()(tbx_t *index) const { tbx_destroy(index); } };
struct FreeIterator { void operator()(hts_itr_t *iterator) const { hts_itr_destroy(iterator); } };

// The memory that htslib allocates and enlarges while reading, reused from record to record. The
// destructor releases it also when an exception ends the reading. A copy would free the same
// memory twice, so pass it by pointer.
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

// The lines of the header of a VCF text file, for the line numbers of the
// messages (htslib reads the header without counting them).
std::int64_t headerLines(const char *path)
{
    // A second handle on the file, so that the position of the one being read is left alone. If it
    // cannot be opened, the count is 0.
    std::unique_ptr<htsFile, CloseFile> file(hts_open(path, "r"));
    Buffers buffers;
    std::int64_t count = 0;
    // Stops at the first line that is empty or does not begin with '#', or at the end of the file.
    while (file && hts_getline(file.get(), KS_SEP_LINE, &buffers.line) >= 0 &&
           buffers.line.l > 0 && buffers.line.s[0] == '#')
        count++;
    return count;
}

// Where a record lies, for the messages: "line 12 (1:10468)" in VCF text
// read whole, "record 3 of the region '1:1-10' (1:5)" through an index,
// "record 3 (1:5)" in BCF; the chromosome and position when they were read.
class Places {
public:
    // Keeps the pointers, so path and region must stay valid as long as the object does.
    Places(const char *path, const char *region, bool isText)
        : path(path), region(region), isText(isText)
    {
    }
    // `record` counts from 1 among the records read. A negative position means that it was not
    // read yet, and the part in parentheses is left out.
    std::string of(std::int64_t record, std::string_view chromosome, std::int64_t position)
    {
        std::string place;
        if (isText && region[0] == '\0') {
            if (firstLine < 0)
                firstLine = headerLines(path) + 1;
            place = formatted("line %lld", static_cast<long long>(firstLine + record - 1));
        } else if (isText) {
            place = formatted("record %lld of the region '%s'", static_cast<long long>(record),
                              region);
        } else {
            place = formatted("record %lld", static_cast<long long>(record));
        }
        if (position >= 0)
            place += formatted(" (%.*s:%lld)", static_cast<int>(chromosome.size()),
                               chromosome.data(), static_cast<long long>(position));
        return place;
    }

private:
    const char *path;
    const char *region;
    bool isText;
    std::int64_t firstLine = -1;
};

// The iterator over the records of `region`, through the file's index.
struct RegionReader {
    // Only one of the two indexes is filled: bcfIndex for BCF, tabix for bgzipped text. The
    // iterator is declared last so that it is destroyed before the index it was made from.
    std::unique_ptr<hts_idx_t, FreeIndex> bcfIndex;
    std::unique_ptr<tbx_t, FreeTabix> tabix;
    std::unique_ptr<hts_itr_t, FreeIterator> iterator;
};

// Loads the index, checks the range and makes the iterator. On failure it returns false with the
// message in *error; what was loaded by then stays with *reader and is freed with it.
bool openRegion(const char *path, const char *region, const htsFormat *kind, bcf_hdr_t *hdr,
                RegionReader *reader, std::string *error)
{
    const bool isBcf = kind->format == bcf;
    if (isBcf) {
        // The null name lets htslib look for the index by the name of the file. The silent flag
        // keeps it from printing its own warning, as a missing index is reported below.
        reader->bcfIndex.reset(bcf_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL));
    } else if (kind->compression == bgzf) {
        reader->tabix.reset(tbx_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL));
    } else {
        *error = formatted("'%s' is not bgzipped, so it has no index to read the region '%s' "
                           "through: compress it with bgzip and index it with tabix",
                           path, region);
        return false;
    }
    if (!reader->bcfIndex && !reader->tabix) {
        *error = formatted("'%s' has no index (%s) to read the region '%s' through", path,
                           isBcf ? ".csi" : ".tbi or .csi", region);
        return false;
    }
    hts_pos_t from = 0;
    hts_pos_t to = 0;
    // htslib takes one off the start to make it 0-based and leaves the end, so "1:10-5" gives 9
    // and 5 and is refused here. Looking at the range before the iterator is made lets a reversed
    // one have its own message rather than the one about unknown regions.
    if (!hts_parse_reg64(region, &from, &to) && from > to) {
        *error = formatted("the region '%s' ends before it begins: give it as CHROM:FROM-TO "
                           "with FROM at most TO",
                           region);
        return false;
    }
    // A BCF region is looked up through the header's chromosome names, a text region through the
    // names kept in the tabix index.
    reader->iterator.reset(isBcf ? bcf_itr_querys(reader->bcfIndex.get(), hdr, region)
                                 : tbx_itr_querys(reader->tabix.get(), region));
    if (!reader->iterator) {
        *error = formatted("the region '%s' is not one of '%s': give it as CHROM, "
                           "CHROM:FROM-TO or CHROM:FROM, with a CHROM of the file's index",
                           region, path);
        return false;
    }
    return true;
}

// The GT calls of a BCF record into `calls`.
void bcfCalls(const bcf_hdr_t *hdr, int gtId, bcf1_t *site, Buffers *buffers, SiteCalls *calls,
              Pacer *pacer)
{
    const int nSamples = static_cast<int>(calls->first.size());
    // htslib enlarges buffers->calls as needed and notes the new size in capacity, so both are
    // passed again for each record. The return is the number of values over all samples, or a
    // negative code.
    const int nValues = bcf_get_genotypes(hdr, site, &buffers->calls, &buffers->capacity);
    if (nValues == -3) {
        // no GT at this site
        calls->allMissing();
        return;
    }
    if (nValues == -2) {
        static const char *const typeNames[] = {"Flag", "Integer", "Float", "String"};
        // The header's type codes run from 0 to 3 in the order of typeNames; the range test below
        // guards the lookup.
        const int type = bcf_hdr_id2type(hdr, BCF_HL_FMT, gtId);
        throw RecordFault(formatted("has GT values that cannot be read as calls: the header "
                                    "declares GT of Type %s, where calls are of Type String",
                                    type >= 0 && type < 4 ? typeNames[type] : "unknown"));
    }
    // What is left of the negative codes is refused here, as is a count that does not divide
    // evenly. The remainder is defined because readSites() turns away files without samples.
    if (nValues < 0 || nValues % nSamples != 0)
        throw RecordFault(formatted("has GT values that cannot be read as calls (htslib "
                                    "gives %d values for %d samples)",
                                    nValues, nSamples));
    // Values per sample, as wide as the longest call of the site: 6 values for 3 samples give 2,
    // and the values of sample 2 start at offset 4.
    const int ploidy = nValues / nSamples;
    int alleles[3];
    for (int i = 0; i < nSamples; i++) {
        if (i > 0 && i % Pacer::samplesPerTick == 0)
            pacer->tick();
        const int32_t *call = buffers->calls + static_cast<std::ptrdiff_t>(i) * ploidy;
        int nCopies = 0;
        // Shorter calls are padded with the vector-end value, so a haploid call at a site of width
        // 2 stops after one copy and take() counts it as haploid.
        while (nCopies < ploidy && call[nCopies] != bcf_int32_vector_end) {
            const int32_t value = call[nCopies];
            // Copies beyond the third are counted but not stored. take() refuses any call of more
            // than two before it reads the array, and its message gives the full number. An allele
            // index a is stored as 2(a + 1), plus 1 when phased: "0|1" is 2, 5, which gives the
            // indices 0, 1 and in the end the codes 1, 2.
            if (nCopies < 3)
                alleles[nCopies] = value == bcf_int32_missing || bcf_gt_is_missing(value)
                    ? -1
                    : bcf_gt_allele(value);
            nCopies++;
        }
        calls->take(i, alleles, nCopies);
    }
}

// Reads every record of the file or region into *sites. Troubles with the file as a whole return
// false with *error set; a bad record throws HostError with its place, and `pacer` may throw to
// stop the reading. After either, *sites may be partly filled and is only fit to be freed.
bool readSites(const char *path, const char *region, int maxAlleles, Pacer *pacer,
               VcfSites *sites, std::string *error)
{
    // a FIFO or a device could block the opening or the reading beyond the
    // reach of an interrupt: only files on disk are read
    struct stat status;
    // stat() follows symbolic links, so a link to a regular file is accepted.
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = formatted("'%s' is not a regular file (it is a FIFO, a device or a socket): "
                           "readVcf reads files on disk, so write the data to a file first",
                           path);
        return false;
    }
    // Cleared so that the message below shows a reason only when this opening set one.
    errno = 0;
    std::unique_ptr<htsFile, CloseFile> file(hts_open(path, "r"));
    if (!file) {
        *error = formatted("cannot open '%s' as a VCF or BCF file%s%s", path, errno ? ": " : "",
                           errno ? std::strerror(errno) : "");
        return false;
    }
    // Points into the open file's own data, so it is valid only while `file` is.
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
    // The header keeps the names of INFO, FILTER and FORMAT in one dictionary, so finding "GT"
    // there is not enough: the second test asks whether it is declared as a FORMAT field.
    if (gtId < 0 || !bcf_hdr_idinfo_exists(hdr, BCF_HL_FMT, gtId)) {
        *error = formatted("'%s' has no GT field: its header declares no FORMAT/GT, the "
                           "genotype calls that are read",
                           path);
        return false;
    }
    const int nSamples = bcf_hdr_nsamples(hdr);
    // Besides being of no use, a file without samples would make bcfCalls() divide by zero.
    if (nSamples == 0) {
        *error = formatted("'%s' has no samples: its header line names no sample columns", path);
        return false;
    }
    for (int i = 0; i < nSamples; i++)
        sites->samples.emplace_back(hdr->samples[i]);
    sites->genotypes.reset(new GenotypeStore(nSamples));

    // Decides for the whole loop how records are read and, through Places, how they are named in
    // messages.
    const bool isText = kind->format != bcf;
    RegionReader regionReader;
    if (region[0] != '\0' && !openRegion(path, region, kind, hdr, &regionReader, error))
        return false;
    // Null when the whole file is read; the loop tests it to choose between reading in sequence
    // and through the index.
    hts_itr_t *iterator = regionReader.iterator.get();

    std::unique_ptr<bcf1_t, FreeRecord> record(bcf_init());
    if (!record)
        throw std::bad_alloc();
    bcf1_t *site = record.get();
    Buffers buffers;
    // Holds a reference to sites->samples and sizes its arrays from it, so the names must be
    // complete by now and stay unchanged during the loop.
    SiteCalls calls(sites->samples);
    ContigTable contigs(&sites->contigNames);
    Places places(path, region, isText);
    for (std::int64_t number = 1;; number++) {
        // A tick for each record, besides those within records of more than 4096 samples, so that
        // files of many small records are polled too.
        pacer->tick();
        // what was read of the record, for its place in a message
        RecordFields fields;
        try {
            // Both branches must leave the same things behind: the fields, one id and one allele
            // string appended, and the codes of the site in `calls`. The steps after the try block
            // are common to both.
            if (isText) {
                kstring_t *line = &buffers.line;
                const int got = iterator
                    ? tbx_itr_next(file.get(), regionReader.tabix.get(), iterator, line)
                    : hts_getline(file.get(), KS_SEP_LINE, line);
                // -1 is the regular end of the file or region; anything lower is a failure to
                // read.
                if (got == -1)
                    break;
                if (got < -1)
                    throw RecordFault("cannot be read: the file is damaged or cut short");
                // A carriage return left at the end would become part of the last sample's field,
                // and "0/1" followed by it would be refused as no genotype call. Writing the zero
                // byte in its place keeps line[length] readable, which the parser relies on.
                if (line->l > 0 && line->s[line->l - 1] == '\r')
                    line->s[--line->l] = '\0';
                // The views in `fields` point into the line buffer, which the next read
                // overwrites, so what is kept of them is copied before the loop goes round.
                parseTextRecord(line->s, line->l, maxAlleles, &fields, &calls, pacer);
                sites->id.emplace_back(fields.id);
                std::string alleles(fields.ref);
                // "." stands for no ALT allele, so such a site keeps REF alone: REF "A" with ALT
                // "." gives "A", with ALT "C,T" it gives "A,C,T".
                if (fields.alt != ".") {
                    alleles += ',';
                    alleles += fields.alt;
                }
                sites->alleles.push_back(std::move(alleles));
            } else {
                const int got = iterator ? bcf_itr_next(file.get(), iterator, site)
                                         : bcf_read(file.get(), hdr, site);
                if (got == -1)
                    break;
                // No field of this record can be relied on, so the message points to the site
                // before it. contig and position grow together, so a non-empty position means that
                // contig.back() exists.
                if (got < -1 || site->errcode)
                    throw RecordFault(
                        sites->position.empty()
                            ? std::string("cannot be read as a BCF record (it is the first one)")
                            : formatted("cannot be read as a BCF record (it is the one after "
                                        "%s:%d)",
                                        sites->contigNames[sites->contig.back()].c_str(),
                                        sites->position.back()));
                // Unpacks the record as far as ID and the alleles, which are used below;
                // bcf_get_genotypes() unpacks the sample columns itself.
                if (bcf_unpack(site, BCF_UN_STR) < 0)
                    throw RecordFault("cannot be unpacked");
                fields.chromosome = bcf_hdr_id2name(hdr, site->rid);
                // htslib counts positions from 0, the result from 1. Chromosome and position are
                // set before the checks that follow so that their messages can name them.
                fields.position = site->pos + 1;
                // The call arrays have one element per sample of the header, so a record with
                // another number of samples could not be matched to them.
                if (static_cast<int>(site->n_sample) != nSamples)
                    throw RecordFault(formatted("holds %d samples, where the header names %d",
                                                static_cast<int>(site->n_sample), nSamples));
                fields.nAlleles = site->n_allele;
                // Checked before any call is decoded, with the same limit and wording as
                // parseTextRecord() uses for text.
                if (fields.nAlleles > maxAlleles)
                    throw RecordFault(formatted("has %d alleles, more than the %d that the LD "
                                                "engine fits for one marker",
                                                fields.nAlleles, maxAlleles));
                if (fields.position > INT_MAX)
                    throw RecordFault("lies beyond position 2^31 - 1, which the scans cannot "
                                      "hold");
                // Has to come before bcfCalls(): it sets the allele count that take() checks
                // against and clears the codes and the haploid list of the previous site.
                calls.start(fields.nAlleles);
                bcfCalls(hdr, gtId, site, &buffers, &calls, pacer);
                sites->id.emplace_back(site->d.id);
                // Joined in the same form as in text, REF first. The strings belong to the record,
                // which is reused for the next site, hence the copy.
                std::string alleles = site->d.allele[0];
                for (int a = 1; a < fields.nAlleles; a++) {
                    alleles += ',';
                    alleles += site->d.allele[a];
                }
                sites->alleles.push_back(std::move(alleles));
            }
        } catch (const RecordFault &fault) {
            throw HostError(formatted("'%s': %s %s", path,
                                      places.of(number, fields.chromosome, fields.position).c_str(),
                                      fault.what()));
        }
        // Reached only when the whole record passed its checks, so the store never takes part of a
        // site. The allele count tells it whether the packed form still suffices.
        sites->genotypes->add(calls.first.data(), calls.second.data(), fields.nAlleles);
        int contig = contigs.indexOf(fields.chromosome);
        sites->contig.push_back(contig);
        if (!calls.haploidSamples.empty()) {
            // Grown only as far as needed: a first haploid call on contig 2 makes three entries,
            // of which 0 and 1 stay empty and are later left out of the result.
            if (sites->haploidCalls.size() <= static_cast<std::size_t>(contig))
                sites->haploidCalls.resize(contig + 1);
            std::vector<int> &counts = sites->haploidCalls[contig];
            // Makes one zero per sample the first time a chromosome has a haploid call; later it
            // changes nothing and the counts add up.
            counts.resize(sites->samples.size(), 0);
            for (int i : calls.haploidSamples)
                counts[i] += 1;
        }
        sites->position.push_back(static_cast<int>(fields.position));
    }
    // SiteCalls does not reset these two between sites, so they are already the totals of the
    // whole reading.
    sites->missing = calls.missing;
    sites->haploid = calls.haploid;
    return true;
}

// Serves both as the finalizer and as a direct call. Clearing the pointer makes a second call
// harmless, since deleting a null pointer does nothing.
void freeSites(SEXP holder)
{
    delete static_cast<VcfSites *>(R_ExternalPtrAddr(holder));
    R_ClearExternalPtr(holder);
}

// The vector is protected while it is filled, since each Rf_mkChar() may start a garbage
// collection. It is returned unprotected: the caller must protect it or store it in a protected
// object before the next allocation.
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
    // These checks come before anything is allocated. maxAlleles has to be of integer type, so
    // from R 4L passes and 4 does not.
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
        Rf_errorcall(R_NilValue, "'path' must be the path of a VCF or BCF file");
    if (TYPEOF(region) != STRSXP || XLENGTH(region) != 1 || STRING_ELT(region, 0) == NA_STRING)
        Rf_errorcall(R_NilValue, "'region' must be a single string, \"\" for the whole file");
    if (TYPEOF(maxAlleles) != INTSXP || XLENGTH(maxAlleles) != 1 ||
        INTEGER(maxAlleles)[0] == NA_INTEGER || INTEGER(maxAlleles)[0] < 1)
        Rf_errorcall(R_NilValue, "'maxAlleles' must be a single positive integer");

    // the staged sites belong to the holder from here on: an R error while
    // the result is built leaves them to its finalizer
    SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
    // Registered while the pointer is still null, so there is no moment at which the sites exist
    // without a finalizer. TRUE makes it run at the end of the R session as well.
    R_RegisterCFinalizerEx(holder, freeSites, TRUE);
    // Outside runGuarded() a C++ exception would pass into R's C code, so a failed allocation is
    // asked for as a null pointer instead.
    VcfSites *sites = new (std::nothrow) VcfSites;
    if (!sites)
        Rf_errorcall(R_NilValue, "not enough memory for the genotypes of the VCF file");
    R_SetExternalPtrAddr(holder, sites);

    // the reading polls for interrupts every tenth of a second; an
    // interrupt stops it and goes on as R's own once the reader's objects
    // are gone
    SEXP token = PROTECT(R_MakeUnwindCont());
    // Within this call failures are C++ exceptions, so the destructors of the reader's objects
    // run. They come back in `outcome`, and R is told only afterwards, because its errors jump out
    // without returning.
    HostOutcome outcome = runGuarded([&] {
        HostPoll poll(token, R_NilValue);
        Pacer pacer([&poll] {
            // The callback has to throw for the reading to stop; the HostError does so should
            // throwUnwind() return.
            if (!poll.interruptsOnly()) {
                poll.throwUnwind();
                throw HostError("the reading was interrupted");
            }
        });
        std::string error;
        if (!readSites(CHAR(STRING_ELT(path, 0)), CHAR(STRING_ELT(region, 0)),
                       INTEGER(maxAlleles)[0], &pacer, sites, &error))
            throw HostError(error);
    });
    // Neither way out below returns, so the sites are freed first rather than left until R next
    // collects garbage.
    if (outcome.unwinding || outcome.message[0])
        freeSites(holder);
    // the error is the package's own, without the call: readVcf calls this
    // routine directly, as a wrapper that turned the error would hold the
    // result in its promise, and naming the genotypes' dimensions would then
    // copy them
    if (outcome.unwinding)
        R_ContinueUnwind(token);
    if (outcome.message[0])
        Rf_errorcall(R_NilValue, "%s", outcome.message);

    const R_xlen_t nSites = static_cast<R_xlen_t>(sites->position.size());
    const int nSamples = static_cast<int>(sites->samples.size());
    GenotypeStore &store = *sites->genotypes;
    // The dimensions of an R matrix are ints. Packed sites take one column each, the codes two, so
    // in the second form the limit is 1,073,741,823 sites.
    if ((store.packed() ? 1.0 : 2.0) * static_cast<double>(nSites) > INT_MAX) {
        freeSites(holder);
        Rf_errorcall(R_NilValue,
                     "the file holds more sites than one matrix of genotypes can: read it by "
                     "region");
    }
    // The order is that of the indices given to SET_VECTOR_ELT below; a new field needs its name
    // here, its index there and a larger nFields.
    const char *names[] = {"samples", "chromosome", "id", "alleles", "position",
                           "genotypes", "missing", "haploid", "haploidCalls"};
    const int nFields = 9;
    SEXP result = PROTECT(Rf_allocVector(VECSXP, nFields));
    SEXP fieldNames = PROTECT(Rf_allocVector(STRSXP, nFields));
    for (int k = 0; k < nFields; k++)
        SET_STRING_ELT(fieldNames, k, Rf_mkChar(names[k]));
    Rf_setAttrib(result, R_NamesSymbol, fieldNames);

    // Here and below each new vector goes into the protected `result` before the next allocation,
    // which is what keeps it from being collected.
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
        INTEGER(position)[s] = sites->position[s];
    // The form the store ended in decides the type of the matrix, and each move function is valid
    // for its own form only. Packed, 5 samples take 2 bytes per column, four to a byte.
    if (store.packed()) {
        SEXP blocks = Rf_allocMatrix(RAWSXP, static_cast<int>(store.blockBytes()),
                                     static_cast<int>(nSites));
        SET_VECTOR_ELT(result, 5, blocks);
        // The store gives up its chunks as they are copied, so its genotypes can be moved out only
        // once.
        store.moveBlocksTo(RAW(blocks));
    } else {
        SEXP codes = Rf_allocMatrix(INTSXP, nSamples, static_cast<int>(2 * nSites));
        SET_VECTOR_ELT(result, 5, codes);
        store.moveCodesTo(INTEGER(codes));
    }
    SET_VECTOR_ELT(result, 6, Rf_ScalarReal(sites->missing));
    SET_VECTOR_ELT(result, 7, Rf_ScalarReal(sites->haploid));
    // one column of counts per sample for each chromosome with haploid calls
    std::vector<int> haploidContigs;
    // haploidCalls may be shorter than contigNames and have empty entries. Only the contigs with
    // counts are listed, in their order, and become the columns of the matrix; without any, it has
    // no columns.
    for (std::size_t k = 0; k < sites->haploidCalls.size(); k++)
        if (!sites->haploidCalls[k].empty())
            haploidContigs.push_back(static_cast<int>(k));
    const int nHaploidContigs = static_cast<int>(haploidContigs.size());
    SEXP haploidCalls = Rf_allocMatrix(INTSXP, nSamples, nHaploidContigs);
    SET_VECTOR_ELT(result, 8, haploidCalls);
    SEXP haploidNames = PROTECT(Rf_allocVector(STRSXP, nHaploidContigs));
    for (int k = 0; k < nHaploidContigs; k++) {
        const std::vector<int> &counts = sites->haploidCalls[haploidContigs[k]];
        // Column k starts k * nSamples elements in; the product is taken as size_t so that it
        // cannot overflow an int.
        std::copy(counts.begin(), counts.end(),
                  INTEGER(haploidCalls) + static_cast<std::size_t>(k) * nSamples);
        SET_STRING_ELT(haploidNames, k, STRING_ELT(contigs, haploidContigs[k]));
    }
    SEXP haploidDimnames = PROTECT(Rf_allocVector(VECSXP, 2));
    // Element 0, the row names, stays NULL; only the columns are named, by chromosome.
    SET_VECTOR_ELT(haploidDimnames, 1, haploidNames);
    Rf_setAttrib(haploidCalls, R_DimNamesSymbol, haploidDimnames);

    // Everything has been copied into R objects by now. `sites` and `store` must not be used after
    // this line.
    freeSites(holder);
    // holder, token, result, fieldNames, contigs, haploidNames and haploidDimnames; a PROTECT
    // added above changes this number.
    UNPROTECT(7);
    return result;
}

extern "C" SEXP vcfReaderAvailable(void)
{
    return Rf_ScalarLogical(TRUE);
}

#else

// Has the same signature as the routine built with htslib, so R code can call it the same way in
// either build.
extern "C" SEXP readVcfGenotypes(SEXP, SEXP, SEXP)
{
    Rf_errorcall(R_NilValue, "this installation of Tavilor was built without htslib, which reads VCF and BCF "
             "files: install it (on Debian: apt-get install libhts-dev) and reinstall Tavilor");
    // Not reached, as Rf_errorcall() does not return; it gives the function a value on its formal
    // last path.
    return R_NilValue;
}

extern "C" SEXP vcfReaderAvailable(void)
{
    return Rf_ScalarLogical(FALSE);
}

#endif
