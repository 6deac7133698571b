# Fixtures for the file readers: PLINK text filesets and VCF files written from
# known genotypes, and the tools that turn them into what geneticists receive
# (PLINK 1.9 for .bed, htslib's bgzip and tabix, bcftools for BCF).

# Writes <base>.ped and <base>.map. `alleles` is a character matrix, one row
# per individual and two columns per marker ("0" missing); `lead` the six
# leading columns (data frame); `map` the map's columns (data frame). Fields
# are separated by `separator`, and within a genotype by `within`.
writePlinkText <- function(base, lead, alleles, map, separator = " ", within = separator) {
  nMarker <- ncol(alleles) / 2L
  genotypes <- vapply(seq_len(nMarker), function(m) {
    paste(alleles[, 2L * m - 1L], alleles[, 2L * m], sep = within)
  }, character(nrow(alleles)))
  genotypes <- matrix(genotypes, nrow(alleles))
  lines <- vapply(
    seq_len(nrow(alleles)), function(i) {
      paste(c(unlist(lead[i, ], use.names = FALSE), genotypes[i, ]), collapse = separator)
    },
    character(1)
  )
  writeLines(lines, paste0(base, ".ped"))
  writeLines(do.call(paste, c(unname(as.list(map)), sep = "\t")), paste0(base, ".map"))
  invisible(base)
}

# PLINK 1.9's .bed/.bim/.fam of a text fileset, as its --make-bed writes them.
plinkMakeBed <- function(textBase, bedBase) {
  status <- system2(plinkBinary(), c(
    "--file", textBase, "--make-bed", "--allow-no-sex",
    "--out", bedBase
  ), stdout = FALSE, stderr = FALSE)
  if (status != 0L) {
    stop("PLINK failed:\n", paste(readLines(paste0(bedBase, ".log")), collapse = "\n"))
  }
  invisible(bedBase)
}

# A VCF file of the given sites: each a list of chrom, pos, id, ref, alt
# (character, "" for none) and gt (one string per sample) of the FORMAT field
# `field`, "GT" or "DP". A file without samples is a sites-only VCF, without
# a FORMAT column, whose header still declares GT.
writeVcf <- function(path, samples, sites, field = "GT") {
  contigs <- unique(vapply(sites, `[[`, "", "chrom"))
  declared <- c(
    GT = '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
    DP = '##FORMAT=<ID=DP,Number=1,Type=Integer,Description="Depth">'
  )
  format <- if (length(samples)) field
  header <- c(
    "##fileformat=VCFv4.2",
    sprintf("##contig=<ID=%s,length=100000000>", contigs),
    declared[[field]],
    paste(c(
      "#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO",
      if (length(samples)) "FORMAT", samples
    ), collapse = "\t")
  )
  body <- vapply(sites, function(site) {
    paste(
      c(
        site$chrom, site$pos, site$id, site$ref,
        if (nzchar(site$alt)) site$alt else ".", ".", "PASS", ".", format, site$gt
      ),
      collapse = "\t"
    )
  }, "")
  writeLines(c(header, body), path)
  invisible(path)
}

toolPath <- function(name) unname(Sys.which(name))

# bgzip of a VCF file with its tabix index (.tbi, or .csi with csi = TRUE).
bgzipIndexed <- function(path, csi = FALSE) {
  zipped <- paste0(path, ".gz")
  status <- system2(toolPath("bgzip"), c("-c", shQuote(path)), stdout = zipped)
  if (status != 0L) stop("bgzip failed on ", path)
  status <- system2(toolPath("tabix"), c(if (csi) "-C", "-p", "vcf", shQuote(zipped)))
  if (status != 0L) stop("tabix failed on ", zipped)
  zipped
}

# The BCF of a VCF file, with its .csi index, written by bcftools.
indexedBcf <- function(path) {
  bcf <- sub("\\.vcf$", ".bcf", path)
  status <- system2(toolPath("bcftools"), c("view", "-Ob", "-o", shQuote(bcf), shQuote(path)),
    stdout = FALSE, stderr = FALSE
  )
  if (status != 0L) stop("bcftools view failed on ", path)
  status <- system2(toolPath("bcftools"), c("index", shQuote(bcf)),
    stdout = FALSE,
    stderr = FALSE
  )
  if (status != 0L) stop("bcftools index failed on ", bcf)
  bcf
}

skipWithoutVcfTools <- function() {
  skip_if_not(hasVcfReader(), "Tavilor was built without htslib")
  for (tool in c("bgzip", "tabix", "bcftools")) {
    skip_if_not(nzchar(toolPath(tool)), paste(tool, "is not installed"))
  }
}

# A .bed/.bim/.fam written by snpStats from HapMap calls: the first
# `nIndividuals` individuals and `nSnp` SNPs of ceph.1mb.
hapmapFileset <- function(dir, nIndividuals, nSnp = 40L, name = "hapmap") {
  sets <- hapmapSets()
  set <- sets$ceph60
  set$snps <- set$snps[seq_len(nIndividuals), seq_len(nSnp)]
  set$position <- set$position[seq_len(nSnp)]
  writePlinkFiles(set, file.path(dir, name))
}

# A bgzipped VCF of `nSamples` samples and nRecords * repeats two-allele
# records on chromosome 1, made by repeating the BGZF blocks of its first
# nRecords records: a BGZF file is a series of gzip blocks, the last an empty
# one (28 bytes) that marks its end, so gigabytes of text take seconds to
# write. The calls cycle through 0/0, 0/1, 1/1 and ./., shifted by one at
# each record; the positions and names repeat with the blocks.
repeatedVcf <- function(path, nSamples, nRecords, repeats) {
  header <- c(
    "##fileformat=VCFv4.2", "##contig=<ID=1,length=100000000>",
    '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
    paste(c(
      "#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT",
      sprintf("s%d", seq_len(nSamples))
    ), collapse = "\t")
  )
  calls <- c("0/0", "0/1", "1/1", "./.")
  records <- vapply(seq_len(nRecords), function(r) {
    paste(c(
      "1", r, paste0("m", r), "A", "G", ".", ".", ".", "GT",
      calls[(seq_len(nSamples) + r) %% 4L + 1L]
    ), collapse = "\t")
  }, "")
  blocks <- function(lines) {
    text <- tempfile(fileext = ".vcf")
    on.exit(unlink(c(text, paste0(text, ".gz"))))
    writeLines(lines, text)
    if (system2(toolPath("bgzip"), c("-f", shQuote(text))) != 0L) stop("bgzip failed")
    zipped <- paste0(text, ".gz")
    readBin(zipped, "raw", file.size(zipped))
  }
  headerBlocks <- blocks(header)
  recordBlocks <- blocks(records)
  endOfFile <- utils::tail(recordBlocks, 28L)
  connection <- file(path, "wb")
  on.exit(close(connection))
  writeBin(utils::head(headerBlocks, -28L), connection)
  for (k in seq_len(repeats)) writeBin(utils::head(recordBlocks, -28L), connection)
  writeBin(endOfFile, connection)
  invisible(path)
}

# The records of the BCF file `bcf` under the header `header` (its lines), a
# file no tool writes when the two disagree: the BCF is decompressed, its
# header text (after the magic "BCF\2\2" and the text's length) replaced, and
# the whole compressed again with bgzip.
bcfWithHeader <- function(bcf, header, path) {
  plain <- tempfile()
  on.exit(unlink(plain))
  if (system2(toolPath("bgzip"), c("-dc", shQuote(bcf)), stdout = plain) != 0L) {
    stop("bgzip -d failed on ", bcf)
  }
  bytes <- readBin(plain, "raw", file.size(plain))
  textLength <- readBin(bytes[6:9], "integer", size = 4L, endian = "little")
  text <- c(charToRaw(paste0(paste(header, collapse = "\n"), "\n")), as.raw(0L))
  writeBin(c(
    bytes[1:5], writeBin(length(text), raw(), size = 4L, endian = "little"), text,
    bytes[-seq_len(9L + textLength)]
  ), plain)
  if (system2(toolPath("bgzip"), c("-c", shQuote(plain)), stdout = path) != 0L) {
    stop("bgzip failed on ", plain)
  }
  path
}

# The header lines of a VCF or BCF file, as bcftools prints them.
vcfHeader <- function(path) {
  system2(toolPath("bcftools"), c("view", "-h", shQuote(path)), stdout = TRUE)
}

# Genotype calls (0 missing, 1, 2, 3 for 1 1, 1 2, 2 2) of `nMarker` SNPs in
# LD, one row per individual: each SNP's two haplotypes copy those of the SNP
# before with some changes, and 5% of the calls are missing. SNP 3 is never
# typed, SNP 5 has allele-1 homozygotes only and SNP 7 allele-2 homozygotes
# only, so that every class count a SNP can have appears.
linkedCalls <- function(nIndividuals, nMarker = 16L, seed = 1L) {
  set.seed(seed)
  haplotypes <- matrix(0L, 2L * nIndividuals, nMarker)
  haplotypes[, 1L] <- stats::rbinom(2L * nIndividuals, 1L, 0.4)
  for (m in seq_len(nMarker)[-1L]) {
    changed <- stats::runif(2L * nIndividuals) < 0.15
    haplotypes[, m] <- ifelse(changed, stats::rbinom(2L * nIndividuals, 1L, 0.3),
      haplotypes[, m - 1L]
    )
  }
  calls <- 1L + haplotypes[seq_len(nIndividuals), , drop = FALSE] +
    haplotypes[nIndividuals + seq_len(nIndividuals), , drop = FALSE]
  calls[stats::runif(length(calls)) < 0.05] <- 0L
  calls[, 3L] <- 0L
  calls[calls[, 5L] > 0L, 5L] <- 1L
  calls[calls[, 7L] > 0L, 7L] <- 3L
  calls
}

# A .bed/.bim/.fam of genotype calls (as linkedCalls gives them), SNPs 1 kb
# apart on chromosome 1. With setPadding, every padding bit after the last
# individual of a SNP is 1 rather than PLINK's 0: readers must ignore them.
writeBedFileset <- function(dir, calls, name, setPadding = FALSE) {
  base <- file.path(dir, name)
  nIndividuals <- nrow(calls)
  blocks <- packBedCalls(matrix(as.raw(calls), nIndividuals))
  if (setPadding && nIndividuals %% 4L != 0L) {
    used <- 2L * (nIndividuals %% 4L)
    last <- nrow(blocks)
    blocks[last, ] <- as.raw(bitwOr(
      as.integer(blocks[last, ]),
      bitwAnd(255L, bitwNot(2L^used - 1L))
    ))
  }
  writeBin(c(as.raw(c(0x6c, 0x1b, 0x01)), as.vector(blocks)), paste0(base, ".bed"))
  nMarker <- ncol(calls)
  writeLines(
    sprintf("1\tsnp%d\t0\t%d\tA\tG", seq_len(nMarker), 1000L * seq_len(nMarker)),
    paste0(base, ".bim")
  )
  writeLines(
    sprintf("F%d I%d 0 0 1 -9", seq_len(nIndividuals), seq_len(nIndividuals)),
    paste0(base, ".fam")
  )
  base
}

# The same genotypes in the three forms of a reader's object: allele codes
# (readPlinkText), .bed blocks in memory and left in the .bed (readPlink).
# 12 SNPs of linkedCalls(), snp1..snp6 on chromosome "1" and snp7..snp12 on
# "2", 1 kb apart on each; individuals I1, I2, ... of families F1, F2, ...
# With `sharedIds`, each two families share an individual id (F1 I1, F2 I1,
# F3 I2, ...). `names` renames the SNPs (to repeat some).
readerForms <- function(dir, nIndividuals = 30L, sharedIds = FALSE,
                        names = paste0("snp", 1:12)) {
  calls <- linkedCalls(nIndividuals, 12L)
  base <- writeBedFileset(dir, calls, "forms")
  chromosome <- rep(c("1", "2"), each = 6L)
  position <- 1000L * c(1:6, 1:6)
  writeLines(
    sprintf("%s\t%s\t0\t%d\tA\tG", chromosome, names, position),
    paste0(base, ".bim")
  )
  ids <- if (sharedIds) (seq_len(nIndividuals) + 1L) %/% 2L else seq_len(nIndividuals)
  lead <- data.frame(
    family = paste0("F", seq_len(nIndividuals)), individual = paste0("I", ids),
    father = "0", mother = "0", sex = "1", phenotype = "-9"
  )
  writeLines(do.call(paste, unname(as.list(lead))), paste0(base, ".fam"))
  # call 0 missing, 1, 2, 3 for AA, AG, GG
  first <- c("0", "A", "A", "G")[calls + 1L]
  second <- c("0", "A", "G", "G")[calls + 1L]
  # one row per individual, the two alleles of each SNP side by side
  alleles <- matrix(t(cbind(matrix(first, nIndividuals), matrix(second, nIndividuals))[
    , as.vector(rbind(1:12, 13:24))
  ]), nIndividuals, byrow = TRUE)
  writePlinkText(
    file.path(dir, "forms-text"), lead, alleles,
    data.frame(chromosome, names, 0, position)
  )
  list(
    codes = readPlinkText(file.path(dir, "forms-text")), bed = readPlink(base),
    bedFile = readPlink(base, load = FALSE)
  )
}

# A table without some of its columns, its other attributes kept (taking
# columns with `[` drops them).
withoutColumns <- function(table, columns) {
  table[intersect(columns, names(table))] <- NULL
  table
}
