\name{readVcf}
\alias{readVcf}
\title{Read the Genotype Calls of a VCF or BCF File}
\description{
  Reads the GT field of every sample of a VCF file (plain or bgzipped) or a
  BCF file, of the whole file or of one region through its index, into
  allele codes. A site with k alternative alleles becomes one marker of
  k + 1 alleles, never k markers.
}
\usage{
readVcf(file, region = NULL)
}
\arguments{
  \item{file}{the path of the file, a single string. Plain VCF, bgzipped
    VCF and BCF are told apart by their content.}
  \item{region}{\code{NULL} for the whole file, or one region as a single
    string: \code{"CHROM"}, \code{"CHROM:FROM"} or \code{"CHROM:FROM-TO"}
    (1-based, both ends included), read through the file's index (a
    \code{.tbi} or \code{.csi} beside a bgzipped VCF, a \code{.csi} beside
    a BCF, as \command{tabix} and \command{bcftools index} write them).}
}
\details{
  The file is read with htslib, the library of samtools and bcftools.
  Tavilor is built with it when it is installed (on Debian, the package
  \code{libhts-dev}); a Tavilor built without it stops here with a message
  that says so.

  Allele index a of a call (0 for the REF allele, 1, 2, ... for the ALT
  alleles in their order) becomes the allele code a + 1, so the codes of a
  site run from 1 to its number of alleles; the column \code{alleles} of
  the marker table lists the REF and ALT alleles in code order. Phase is
  ignored (the scans are unphased); the two codes keep the order of the
  call, where the genotypes are kept as allele codes (see Value). A call
  with a missing allele (\code{./.}, \code{.}, \code{0/.}) is read as the
  missing codes 0 0. A haploid call (\code{0}, \code{1}, ...: chromosome X
  or Y of males, MT) of allele a is read as the homozygote a + 1, a + 1,
  which the scans (\code{\link{ldAll}}, \code{\link{ldBand}},
  \code{\link{ldDist}}) fit as one known haplotype on X, Y and MT (see
  \code{\link{ldAll}}); on other chromosomes it counts as a homozygote.
  How many missing and haploid calls there were is kept in the element
  \code{calls} of the result and shown when it is printed. A site without
  GT values has every call missing.

  A VCF does not state the samples' sex, so the sample table's \code{sex}
  is read off the calls: 1 (male) for a sample with a haploid call on X (or
  on Y, in a file without X), 2 (female) for the other samples of a file
  with X (or Y) sites, and 0 (unknown) in a file without either. A sample
  with haploid and diploid calls on X is thus a male, whose heterozygous
  diploid calls there the scans set missing, as PLINK does.

  A marker is named by the ID column, or \code{"CHROM:POS"} where the ID is
  \code{.}. VCF text is parsed by Tavilor itself, which reads the fixed
  columns and the GT subfield of each sample and nothing else; BCF records
  are read by htslib.

  A file without a FORMAT/GT field in its header, without samples, with a
  record of other than the header's columns (the eight fixed ones, FORMAT
  and one per sample: a record cut short or one of more samples than the
  header names), with a POS that is not a whole number, a GT that is no
  call, a call of more than two alleles, an allele index beyond its site's
  alleles, or a site of more than 2048 alleles (more than the LD engine
  fits for one marker) stops with an error that names the file and the
  place: the line of VCF text read whole, else the record's number among
  those read (in BCF, or through the index), with its chromosome and
  position once they are read. So does a BCF record that holds another
  number of samples than the header names, GT values that cannot be read
  as calls (a header that declares GT other than a String), a region that
  the file has no index for, whose chromosome the index does not know, or
  that ends before it begins. Only regular files are read: a FIFO, a
  device or a socket is refused before any reading, as their reading could
  block beyond the reach of an interrupt.

  The reading can be interrupted (Ctrl-C) at any point: the reader looks
  for an interrupt every tenth of a second, within a record too.
}
\value{
  A \code{\link[=tavilorGenotypes]{"tavilorGenotypes"}} object with the
  sample table of the columns \code{individual} and \code{sex} (above), and
  \code{calls}, the counts \code{c(missing = , haploid = )} of the missing
  calls and of the haploid calls. When no
  site of the file (or region) has more than two alleles, the genotypes
  are kept in PLINK's compact two-bit form, as \code{\link{readPlink}}
  keeps them (REF is allele 1, ALT allele 2), a thirty-second of the memory of
  allele codes; \code{\link{asGenotypeMatrix}} decodes them, a
  heterozygous call then giving the codes 1 2 whatever the order of its
  alleles in the file (the scans are unphased, so the LD is the same).
  Otherwise the genotypes are allele codes, rows named by the sample IDs.
}
\seealso{\code{\link{readPlink}}, \code{\link{asGenotypeMatrix}}.}
\examples{
vcf <- tempfile(fileext = ".vcf")
writeLines(c(
  "##fileformat=VCFv4.2",
  "##contig=<ID=6,length=171000000>",
  '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
  paste("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO",
        "FORMAT", "s1", "s2", "s3", "s4", sep = "\t"),
  paste("6", "100", "rs1", "A", "G", ".", "PASS", ".", "GT",
        "0/0", "0|1", "1/1", "0/1", sep = "\t"),
  paste("6", "250", ".", "C", "T,G,CA", ".", "PASS", ".", "GT",
        "1/2", "3|3", "./.", "0/2", sep = "\t")), vcf)
if (Tavilor:::hasVcfReader()) {
  x <- readVcf(vcf)
  x
  x$markers
  asGenotypeMatrix(x)
}
}
