#ifndef TAVILOR_VCF_VCF_H
#define TAVILOR_VCF_VCF_H

// Genotype calls of VCF and BCF files (vcfReader.cpp).
//
// Conventions
// - htslib opens plain VCF, bgzipped VCF and BCF alike, reads the header
//   and, for a region, the .tbi or .csi index (BCF: .csi); it reads the BCF
//   records. The lines of VCF text are parsed here (textRecords.h): the
//   fixed columns and GT, nothing else. Phase is ignored, the engine being
//   unphased. Only regular files are opened.
// - Each site is one marker, whatever its number of alleles: allele index a
//   of GT (0 for REF, 1.. for the ALT alleles) becomes the allele code a + 1.
//   A call with a missing allele, and a haploid call, become the codes 0 0
//   and are counted; a call of more than two alleles is an error
//   (siteCalls.h).
// - readVcfGenotypes(path, region, maxAlleles) (.Call) returns a list:
//   samples, chromosome, id, alleles (a site's alleles joined by commas, REF
//   first), position (integer, 1-based), genotypes, missing and haploid
//   (the counts of such calls, doubles). genotypes is a raw matrix of .bed
//   blocks, one column per site, when no site has more than two alleles,
//   else an integer matrix of codes, one row per sample and two columns per
//   site, the first then the second allele of each call (genotypeStore.h).
//   region is "" for the whole file. A site of more than maxAlleles alleles
//   is an error.
// - The sites are staged in C++ memory owned by an R external pointer while
//   the R result is built, so that neither an R error nor an interrupt can
//   leak them. Failures are R errors that name the file and the place: the
//   line of VCF text read whole, else the record's number among those read,
//   with its chromosome and position once read. Interrupts are looked for
//   every tenth of a second.
// - vcfReaderAvailable() (.Call) is TRUE when the package was built with
//   htslib; without it readVcfGenotypes raises an error that says so.

#include <Rinternals.h>

extern "C" {

SEXP readVcfGenotypes(SEXP path, SEXP region, SEXP maxAlleles);

SEXP vcfReaderAvailable(void);

}

#endif
