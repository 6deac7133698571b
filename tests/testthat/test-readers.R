# The file readers: PLINK binary filesets (readPlink), PLINK text filesets
# (readPlinkText) and VCF/BCF files (readVcf), checked against the peers that
# write and read the same files, and every bad file against its message.

test_that("readPlink gives the genotypes, tables and LD that snpStats::read.plink gives", {
  skip_if_not_installed("snpStats")
  dir <- withr::local_tempdir()
  # 90, 89, 88 and 87 individuals leave 2, 1, 0 and 3 in the last byte of a SNP
  for (n in c(90L, 89L, 88L, 87L)) {
    base <- hapmapFileset(dir, n, name = paste0("n", n))
    ours <- readPlink(base)
    peer <- snpStats::read.plink(base)
    expect_identical(dim(ours), c(n, 40L))
    expect_identical(asGenotypeMatrix(ours), asGenotypeMatrix(peer$genotypes), info = n)
    expect_identical(ours$markers$marker, peer$map$snp.name)
    expect_identical(ours$markers$chromosome, as.character(peer$map$chromosome))
    expect_identical(ours$markers$position, peer$map$position)
    expect_identical(ours$markers$alleles, paste(peer$map$allele.1, peer$map$allele.2, sep = ","))
    expect_identical(ours$samples$individual, peer$fam$member)
    expect_identical(ours$samples$family, peer$fam$pedigree)
    expectSameLD(ldAll(ours), ldAll(peer$genotypes), paste(n, "individuals"))
    expect_identical(ldAll(ours)$markerNames, peer$map$snp.name)
  }
})

test_that("a fileset left in its .bed reads the same genotypes, whole or by windows", {
  skip_if_not_installed("snpStats")
  dir <- withr::local_tempdir()
  base <- hapmapFileset(dir, 87L)
  loaded <- readPlink(base)
  onDisk <- readPlink(paste0(base, ".bed"), load = FALSE)
  peer <- snpStats::read.plink(base)$genotypes
  expect_null(onDisk$genotypes)
  expect_identical(onDisk$bedFile, normalizePath(paste0(base, ".bed")))
  expect_identical(asGenotypeMatrix(onDisk), asGenotypeMatrix(loaded))
  # the slices ldGenome takes: SnpMatrix calls of any markers, in any order
  markers <- c(3L, 4L, 5L, 17L, 2L, 40L)
  for (x in list(loaded = loaded, onDisk = onDisk)) {
    panel <- genotypesPanel(x)
    expect_identical(panel$slice(markers), unname(peer@.Data[, markers]))
    expect_identical(panel$markerNames, colnames(peer))
    expect_identical(panel$cellsPerMarker, 1)
  }
  # subsets of individuals and markers stay in the two-bit form
  individuals <- c(5L, 1L, 86L, 40:60)
  subset <- onDisk[individuals, markers]
  expect_true(is.raw(subset$genotypes))
  expect_identical(
    asGenotypeMatrix(subset),
    asGenotypeMatrix(peer[individuals, markers])
  )
  expect_identical(
    asGenotypeMatrix(loaded[rownames(peer)[individuals], colnames(peer)[markers]]),
    asGenotypeMatrix(subset)
  )
  # ldGenome takes the object with its chromosomes and positions
  fromFile <- ldGenome(onDisk, markerChromosomes(onDisk), markerPositions(onDisk), 20000)
  # the object's table adds the alleles of both markers, which a SnpMatrix lacks
  expect_identical(
    withoutColumns(fromFile, c("alleles1", "alleles2")),
    ldGenome(peer, markerChromosomes(onDisk), markerPositions(onDisk), 20000)
  )
  expect_identical(fromFile$alleles1, onDisk$markers$alleles[fromFile$index1])
  expect_identical(fromFile$alleles2, onDisk$markers$alleles[fromFile$index2])
  expect_gt(nrow(fromFile), 100)
  # windows read their SNPs from the .bed (or the blocks in memory) on the
  # scan's threads; chromosomes and positions come from the object
  for (x in list(loaded, onDisk)) {
    expect_identical(ldGenome(x, maxDistance = 20000, windowSize = 7, threads = 3), fromFile)
    expect_identical(
      ldDist(x, maxDistance = 20000)$chiSq,
      ldDist(peer, markerPositions(onDisk), 20000)$chiSq
    )
  }
  expect_identical(markerPositions(onDisk), loaded$markers$position)
  expect_identical(markerChromosomes(onDisk), rep("22", 40))
  expect_null(markerPositions(asGenotypeMatrix(loaded)))
  expect_error(onDisk[, "rs0"], "no marker is named \"rs0\"")
  expect_error(onDisk[100, ], "individual subscript out of bounds: there are 87")
})

test_that("threads read and decode SNPs through one open .bed at once", {
  skip_if_not_installed("snpStats")
  dll <- loadNativeHarness("bed-threads-harness.cpp", "plink/bedFile.cpp")
  dir <- withr::local_tempdir()
  base <- hapmapFileset(dir, 89L, nSnp = 60L)
  run <- .C(dll$bedThreadsHarness, paste0(base, ".bed"), 89L, 60L,
    nThreads = 8L,
    nWindows = 200L, mismatches = -1L, message = strrep(" ", 200)
  )
  expect_identical(trimws(run$message), "")
  expect_identical(run$mismatches, 0L)
  # the plain C++ reader refuses a bad file with the message R shows
  run <- .C(dll$bedThreadsHarness, paste0(base, ".bed"), 89L, 61L, 1L, 1L,
    mismatches = -1L, message = strrep(" ", 200)
  )
  expect_match(run$message, "hapmap.bed' is shorter than its .bim and .fam say")
})

# HapMap calls of ceph.1mb written as a PLINK text fileset with letters for
# alleles, as PLINK's --recode tab writes it (tabs between fields, a blank
# within a genotype), with two markers made to test allele order: one with
# equal allele counts, one with a single allele.
hapmapText <- function(base) {
  snps <- hapmapSets()$ceph60$snps[, 1:30]
  calls <- matrix(as.integer(snps@.Data), nrow(snps))
  n <- nrow(calls)
  calls[, 29] <- rep(c(1L, 3L), length.out = n) # AA and BB alike: a tie
  calls[, 30] <- ifelse(calls[, 30] == 0L, 0L, 3L) # BB or missing: one allele
  letters <- matrix(c("A", "C", "G", "T")[c(1, 2, 3, 4, 2, 1, 4, 3)], 2)
  alleles <- matrix("0", n, 60)
  for (m in 1:30) {
    pair <- letters[, (m - 1L) %% 4L + 1L]
    alleles[, 2 * m - 1] <- c("0", pair[1], pair[1], pair[2])[calls[, m] + 1L]
    alleles[, 2 * m] <- c("0", pair[1], pair[2], pair[2])[calls[, m] + 1L]
  }
  lead <- data.frame(
    family = sprintf("F%02d", seq_len(n)), individual = rownames(snps),
    father = "0", mother = "0", sex = rep(c("1", "2", "0"), length.out = n),
    phenotype = rep(c("-9", "1", "2", "0"), length.out = n)
  )
  map <- data.frame(
    chromosome = "22", marker = colnames(snps), cM = "0",
    position = hapmapSets()$ceph60$position[1:30]
  )
  writePlinkText(base, lead, alleles, map, separator = "\t", within = " ")
}

test_that("a .ped/.map and the .bed that PLINK 1.9 writes from it give the same object", {
  skip_if_not_installed("snpStats")
  skip_if(plinkBinary() == "", "PLINK 1.9 is not installed")
  dir <- withr::local_tempdir()
  text <- hapmapText(file.path(dir, "text"))
  binary <- plinkMakeBed(text, file.path(dir, "binary"))
  fromText <- readPlinkText(text)
  fromBed <- readPlink(binary)
  expect_identical(fromText$samples, fromBed$samples)
  expect_identical(fromText$samples$phenotype, rep(c(NA, 1, 2, NA), length.out = 90))
  polymorphic <- 1:29
  expect_identical(fromText$markers[polymorphic, ], fromBed$markers[polymorphic, ])
  textCodes <- asGenotypeMatrix(fromText)
  bedCodes <- asGenotypeMatrix(fromBed)
  expect_identical(textCodes[, 1:58], bedCodes[, 1:58])
  # a marker of one allele: code 1 here, while PLINK writes it as allele 2
  # beside the allele "0"
  expect_identical(fromText$markers$alleles[30], "T")
  expect_identical(fromBed$markers$alleles[30], "0,T")
  expect_identical(textCodes[, 59:60] * 2L, bedCodes[, 59:60])
  expectSameLD(ldAll(fromText[, polymorphic]), ldAll(fromBed[, polymorphic]))
  expect_identical(fromText$calls, c(
    missing = sum(textCodes[, c(TRUE, FALSE)] == 0L),
    halfMissing = 0
  ))
})

test_that("readPlinkText keeps multi-allelic markers and reads every PLINK text layout", {
  dir <- withr::local_tempdir()
  # marker m1: microsatellite repeats 1, 2, 3 and 12 with 5, 3, 1 and 3 copies;
  # m2: letters with a half-missing and a missing genotype; m3: a tie
  lead <- data.frame(
    family = paste0("F", 1:6), individual = paste0("NA0698", 1:6),
    father = "0", mother = "0", sex = c("1", "2", "0", "1", "9", "2"),
    phenotype = c("-9", "0", "NA", "2", "1.5", "1")
  )
  alleles <- rbind(
    c("1", "2", "A", "A", "G", "T"),
    c("12", "1", "A", "0", "T", "G"),
    c("1", "1", "C", "A", "G", "T"),
    c("3", "12", "0", "0", "T", "G"),
    c("2", "1", "A", "C", "G", "T"),
    c("12", "2", "C", "C", "T", "G")
  )
  # alleles from the rarest up; equal counts: the one seen first gets the higher code
  # (unphased: the smaller code first)
  codes <- rbind(
    c(3, 4, 2, 2, 1, 2), c(2, 4, 0, 0, 1, 2), c(4, 4, 1, 2, 1, 2),
    c(1, 2, 0, 0, 1, 2), c(3, 4, 1, 2, 1, 2), c(2, 3, 1, 1, 1, 2)
  )
  map <- data.frame(
    chromosome = c("1", "1", "X"), marker = c("m1", "m2", "m3"),
    cM = c("0.5", "1", "2"), position = c("1000", "2000", "3000")
  )
  layouts <- list(
    blanks = list(separator = " ", within = " "),
    tabs = list(separator = "\t", within = "\t"),
    mixed = list(separator = "\t", within = " "),
    runs = list(separator = "  ", within = " \t ")
  )
  for (layout in names(layouts)) {
    base <- file.path(dir, layout)
    do.call(writePlinkText, c(list(base, lead, alleles, map), layouts[[layout]]))
    x <- readPlinkText(base)
    expect_identical(unname(asGenotypeMatrix(x)), matrix(as.integer(codes), 6), info = layout)
    expect_identical(x$markers$alleles, c("3,12,2,1", "C,A", "T,G"), info = layout)
    expect_identical(x$markers$cM, c(0.5, 1, 2))
    expect_identical(x$samples$sex, c(1L, 2L, 0L, 1L, 0L, 2L))
    expect_identical(x$samples$phenotype, c(NA, NA, NA, 2, 1.5, 1))
    expect_identical(x$calls, c(missing = 1, halfMissing = 1))
    expect_identical(rownames(asGenotypeMatrix(x)), lead$individual)
  }
  # a three-column map, Windows line ends, blank lines, and "N" as missing too
  base <- file.path(dir, "variants")
  writePlinkText(base, lead, alleles, map[-3])
  ped <- readLines(paste0(base, ".ped"))
  ped[5] <- sub(" A C ", " A N ", ped[5])
  writeBin(
    charToRaw(paste0(paste(c(ped[1:3], "", ped[4:6]), collapse = "\r\n"), "\r\n")),
    paste0(base, ".ped")
  )
  x <- readPlinkText(base, missing = c("0", "N"))
  expect_identical(x$markers$cM, rep(NA_real_, 3))
  expect_identical(x$markers$position, c(1000L, 2000L, 3000L))
  expect_identical(x$markers$alleles[1], "3,12,2,1")
  expect_identical(unname(asGenotypeMatrix(x)[5, 3:4]), c(0L, 0L))
  expect_identical(x$calls[["halfMissing"]], 2)
})

# A writer of a file into a pipe, as `cat file > pipe` in a shell: it waits
# until the reader opens the pipe.
pipeWriter <- function(source, pipe) {
  processx::process$new("sh", c("-c", sprintf("cat %s > %s", shQuote(source), shQuote(pipe))))
}

test_that("PLINK text files are read where they are, pipes as they come, with no copy", {
  skip_if_not_installed("snpStats")
  skip_if_not_installed("processx")
  skip_if(!nzchar(Sys.which("mkfifo")), "needs mkfifo")
  dir <- withr::local_tempdir()
  text <- hapmapText(file.path(dir, "text"))
  binary <- hapmapFileset(dir, 60L)
  fromFiles <- list(text = readPlinkText(text), binary = readPlink(binary))
  # the tab-separated .ped is read as it is: nothing is written to the
  # temporary folder on the way
  before <- list.files(tempdir(), all.files = TRUE, recursive = TRUE)
  expect_identical(readPlinkText(text), fromFiles$text)
  expect_identical(list.files(tempdir(), all.files = TRUE, recursive = TRUE), before)

  pipes <- file.path(dir, c("ped", "map", "bim", "fam"))
  for (pipe in pipes) system2("mkfifo", shQuote(pipe))
  writers <- list(
    pipeWriter(paste0(text, ".ped"), pipes[1]),
    pipeWriter(paste0(text, ".map"), pipes[2])
  )
  expect_identical(readPlinkText(ped = pipes[1], map = pipes[2]), fromFiles$text)
  writers <- c(writers, list(
    pipeWriter(paste0(binary, ".bim"), pipes[3]),
    pipeWriter(paste0(binary, ".fam"), pipes[4])
  ))
  expect_identical(
    readPlink(bed = paste0(binary, ".bed"), bim = pipes[3], fam = pipes[4]),
    fromFiles$binary
  )
  for (writer in writers) {
    writer$wait(5000)
    expect_identical(writer$get_exit_status(), 0L)
  }
  # a pipe that ends without a line with fields
  writer <- processx::process$new("sh", c("-c", sprintf(
    "printf '\\n  \\n' > %s",
    shQuote(pipes[1])
  )))
  expect_error(
    readPlinkText(ped = pipes[1], map = paste0(text, ".map")),
    "the .ped file '.*ped' holds no fields"
  )
  writer$wait(5000)
  # what is neither a regular file nor a pipe is refused before it is opened
  expect_error(
    readPlinkText(ped = "/dev/null", map = paste0(text, ".map")),
    "the .ped file '/dev/null' is neither a regular file nor a pipe"
  )
})

test_that("a full temporary folder changes nothing that the readers return", {
  skip_if_not_installed("snpStats")
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "needs a tmpfs")
  dir <- withr::local_tempdir()
  full <- file.path(dir, "full")
  dir.create(full)
  # a temporary folder of 64 kB that the child fills up: needs the right to
  # mount, which a root user of a container has
  mounted <- suppressWarnings(system2("mount", c(
    "-t", "tmpfs", "-o", "size=64k", "tmpfs",
    shQuote(full)
  ), stdout = FALSE, stderr = FALSE))
  skip_if(mounted != 0L, "cannot mount a small tmpfs")
  withr::defer(system2("umount", shQuote(full)))
  # tab-separated files of more than the 64 kB: a copy of them could not be made
  text <- file.path(dir, "text")
  set.seed(3)
  nMarker <- 400L
  writePlinkText(text, data.frame(paste0("F", 1:90), paste0("I", 1:90), 0, 0, 1, -9),
    matrix(sample(c("A", "C", "0"), 180L * nMarker, TRUE, c(0.6, 0.38, 0.02)), 90),
    data.frame(1, paste0("m", seq_len(nMarker)), 0, 100L * seq_len(nMarker)),
    separator = "\t"
  )
  binary <- hapmapFileset(dir, 90L, nSnp = 60L)
  bim <- readLines(paste0(binary, ".bim"))
  writeLines(sub("\trs", paste0("\t", strrep("x", 2000), "rs"), bim), paste0(binary, ".bim"))
  expect_gt(file.size(paste0(text, ".ped")), 65536)
  expect_gt(file.size(paste0(binary, ".bim")), 65536)
  results <- file.path(dir, "results.rds")
  # filled to the last byte (dd stops there); the child's own temporary
  # folder takes an inode, not space
  system2("dd", c("if=/dev/zero", paste0("of=", shQuote(file.path(full, "filler"))), "bs=4096"),
    stdout = FALSE, stderr = FALSE
  )
  expect_gt(file.size(file.path(full, "filler")), 50000)
  # a script file: Rscript -e would need the temporary folder for the expression
  script <- file.path(dir, "read.R")
  writeLines(c(
    "suppressPackageStartupMessages(library(Tavilor))",
    sprintf(
      "saveRDS(list(text = readPlinkText(%s), binary = readPlink(%s)), %s)",
      deparse(text), deparse(binary), deparse(results)
    )
  ), script)
  child <- system2(
    file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
    env = c(paste0("TMPDIR=", full), paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))),
    stdout = TRUE, stderr = TRUE
  )
  expect_true(file.exists(results), info = paste(child, collapse = "\n"))
  fromChild <- readRDS(results)
  expect_identical(fromChild$text, readPlinkText(text))
  expect_identical(fromChild$binary, readPlink(binary))
  expect_identical(nrow(fromChild$text$samples), 90L)
})

# Genotypes of four samples at six sites, written as VCF, and the allele
# codes, missing and haploid calls they stand for (a haploid call of allele a
# as the homozygote a, a).
vcfSamples <- c("s1", "s2", "s3", "s4")
vcfSites <- list(
  list(
    chrom = "1", pos = 100, id = "rs1", ref = "A", alt = "G",
    gt = c("0/0", "0|1", "1/1", "./.")
  ),
  list(
    chrom = "1", pos = 250, id = ".", ref = "C", alt = "T,G",
    gt = c("1/2", "2|2", ".", "0/1")
  ),
  list(
    chrom = "1", pos = 400, id = "rs3", ref = "G", alt = "A,C,T",
    gt = c("3/0", "1", "2/2", "0|3")
  ),
  list(
    chrom = "2", pos = 50, id = "rs4", ref = "T", alt = "",
    gt = c("0/0", "0/0", "0", "./.")
  ),
  list(
    chrom = "2", pos = 900, id = "rs5", ref = "A", alt = "C",
    gt = c("0/1", "1/0", "0/.", "1|1")
  ),
  list(
    chrom = "10", pos = 7, id = "rs6", ref = "AT", alt = "A,ATT,<DEL>",
    gt = c("0/3", "2/1", "1|1", "3/3")
  )
)
vcfCodes <- matrix(c(
  1, 1, 2, 3, 4, 1, 1, 1, 1, 2, 1, 4,
  1, 2, 3, 3, 2, 2, 1, 1, 2, 1, 3, 2,
  2, 2, 0, 0, 3, 3, 1, 1, 0, 0, 2, 2,
  0, 0, 1, 2, 1, 4, 0, 0, 2, 2, 4, 4
), nrow = 4, byrow = TRUE)
storage.mode(vcfCodes) <- "integer"
vcfNames <- c("rs1", "1:250", "rs3", "rs4", "rs5", "rs6")
vcfAlleleCounts <- c(2L, 3L, 4L, 1L, 2L, 4L)

# Allele codes with the two codes of each call in increasing order.
unorderedCalls <- function(codes) {
  firstColumn <- seq_len(ncol(codes)) %% 2L == 1L
  first <- codes[, firstColumn, drop = FALSE]
  second <- codes[, !firstColumn, drop = FALSE]
  codes[, firstColumn] <- pmin(first, second)
  codes[, !firstColumn] <- pmax(first, second)
  codes
}

test_that("readVcf gives each site as one marker of all its alleles, from VCF, bgzipped VCF and BCF", {
  skipWithoutVcfTools()
  dir <- withr::local_tempdir()
  plain <- writeVcf(file.path(dir, "sites.vcf"), vcfSamples, vcfSites)
  files <- list(
    plain = plain, tabix = bgzipIndexed(plain),
    csi = bgzipIndexed(writeVcf(file.path(dir, "csi.vcf"), vcfSamples, vcfSites),
      csi = TRUE
    ),
    bcf = indexedBcf(plain)
  )
  for (kind in names(files)) {
    expect_silent(x <- readVcf(files[[kind]]))
    expect_identical(unname(asGenotypeMatrix(x)), vcfCodes, info = kind)
    expect_identical(colnames(asGenotypeMatrix(x)), paste0(rep(vcfNames, each = 2), c(".1", ".2")))
    expect_identical(rownames(asGenotypeMatrix(x)), vcfSamples)
    expect_identical(x$markers$marker, vcfNames)
    expect_identical(x$markers$chromosome, c("1", "1", "1", "2", "2", "10"))
    expect_identical(x$markers$position, c(100L, 250L, 400L, 50L, 900L, 7L))
    expect_identical(x$markers$alleles, c("A,G", "C,T,G", "G,A,C,T", "T", "A,C", "AT,A,ATT,<DEL>"))
    expect_identical(x$calls, c(missing = 4, haploid = 2), info = kind)
    expect_output(print(x), "read as missing: 4 missing calls\n.*2 haploid calls")
  }
  expectSameLD(ldAll(x), ldAll(vcfCodes))
  regions <- list("1:200-500" = 2:3, "2" = 4:5, "10:1-7" = 6L, "1:401-500" = integer())
  for (kind in c("tabix", "csi", "bcf")) {
    for (region in names(regions)) {
      sites <- regions[[region]]
      x <- suppressMessages(readVcf(files[[kind]], region = region))
      expected <- vcfCodes[, as.vector(rbind(2 * sites - 1, 2 * sites)), drop = FALSE]
      # sites of at most two alleles alone come in PLINK's form, whose
      # heterozygous calls decode as 1 2 whatever their order in the file
      packed <- all(vcfAlleleCounts[sites] <= 2L)
      expect_identical(is.raw(x$genotypes), packed, info = paste(kind, region))
      expect_identical(unname(asGenotypeMatrix(x)),
        if (packed) unorderedCalls(expected) else expected,
        info = paste(kind, region)
      )
      expect_identical(x$markers$marker, vcfNames[sites])
    }
  }
})

test_that("readVcf keeps two-allele sites in PLINK's form, with the calls and LD of their codes", {
  skipWithoutVcfTools()
  dir <- withr::local_tempdir()
  set.seed(7)
  # 9 samples (two bytes per site, the second partly filled), phased and
  # unphased calls, missing alleles and haploid calls
  nSamples <- 9L
  calls <- c("0/0", "0/1", "1|0", "1/1", "./.", "0/.", "1")
  codes <- list(
    "0/0" = c(1L, 1L), "0/1" = c(1L, 2L), "1|0" = c(1L, 2L), "1/1" = c(2L, 2L),
    "./." = c(0L, 0L), "0/." = c(0L, 0L), "1" = c(2L, 2L),
    "0|0" = c(1L, 1L), "0" = c(1L, 1L)
  )
  gt <- matrix(
    sample(calls, 12L * nSamples, replace = TRUE, prob = c(6, 6, 6, 6, 1, 1, 1)),
    nSamples
  )
  # the last site has no ALT allele
  gt[, 12L] <- gsub("1", "0", gt[, 12L])
  sites <- lapply(seq_len(12L), function(m) {
    list(
      chrom = "3", pos = 1000L * m, id = paste0("snp", m), ref = "A",
      alt = if (m == 12L) "" else "T", gt = gt[, m]
    )
  })
  expected <- matrix(unlist(lapply(t(gt), function(call) codes[[call]])), nSamples,
    byrow = TRUE
  )
  plain <- writeVcf(file.path(dir, "snps.vcf"), sprintf("s%d", seq_len(nSamples)), sites)
  for (path in c(plain, indexedBcf(plain))) {
    x <- suppressMessages(readVcf(path))
    expect_true(is.raw(x$genotypes), info = path)
    expect_identical(dim(x$genotypes), c(3L, 12L))
    expect_identical(unname(asGenotypeMatrix(x)), expected, info = path)
    expect_identical(x$calls, c(
      missing = as.numeric(sum(gt %in% c("./.", "0/."))),
      haploid = as.numeric(sum(gt %in% c("0", "1")))
    ))
    expectSameLD(ldAll(x), ldAll(expected))
  }
})

# Bad files, each made in `dir` by its row's function, which returns the
# reader call; the error must name the file and the place.
badFile <- function(label, make, error) list(label = label, make = make, error = error)

bedBytes <- function(base) readBin(paste0(base, ".bed"), "raw", file.size(paste0(base, ".bed")))

plinkBadFiles <- list(
  badFile("a truncated .bed", function(dir) {
    base <- hapmapFileset(dir, 90L)
    writeBin(utils::head(bedBytes(base), -30), paste0(base, ".bed"))
    function() readPlink(base)
  }, "hapmap.bed' is shorter than its .bim and .fam say .* stops 16 bytes into SNP 39 of the 40"),
  badFile("a .bed without the magic bytes", function(dir) {
    base <- hapmapFileset(dir, 90L)
    bytes <- bedBytes(base)
    bytes[1:2] <- as.raw(c(0x23, 0x21))
    writeBin(bytes, paste0(base, ".bed"))
    function() readPlink(base)
  }, "hapmap.bed' is not a PLINK .bed file: it does not begin with the bytes 0x6c 0x1b .*beginning 0x23 0x21"),
  badFile("an empty .bed", function(dir) {
    base <- hapmapFileset(dir, 90L)
    writeBin(raw(), paste0(base, ".bed"))
    function() readPlink(base, load = FALSE)
  }, "hapmap.bed' is not a PLINK .bed file.*it has 0 bytes"),
  badFile("an individual-major .bed", function(dir) {
    base <- hapmapFileset(dir, 90L)
    bytes <- bedBytes(base)
    bytes[3] <- as.raw(0)
    writeBin(bytes, paste0(base, ".bed"))
    function() readPlink(base)
  }, "hapmap.bed' is in individual-major mode \\(byte 3 is 0x00\\)"),
  badFile("a .bim of more SNPs than the .bed holds", function(dir) {
    base <- hapmapFileset(dir, 88L)
    bim <- readLines(paste0(base, ".bim"))
    writeLines(c(bim, sub("rs\\w+", "rs999", bim[40])), paste0(base, ".bim"))
    function() readPlink(base)
  }, "hapmap.bed' is shorter than its .bim and .fam say .* stops 0 bytes into SNP 41 of the 41"),
  badFile("a .bim of fewer SNPs than the .bed holds", function(dir) {
    base <- hapmapFileset(dir, 88L)
    writeLines(utils::head(readLines(paste0(base, ".bim")), -2), paste0(base, ".bim"))
    function() readPlink(base)
  }, paste0(
    "hapmap.bed' has 883 bytes, more than the 839 that the 38 SNPs of the .bim ",
    "and the 88 individuals of the .fam need .* its body is 40 whole SNPs"
  )),
  badFile("a .fam of fewer individuals than the .bed holds", function(dir) {
    base <- hapmapFileset(dir, 88L)
    writeLines(utils::head(readLines(paste0(base, ".fam")), -4), paste0(base, ".fam"))
    function() readPlink(base)
  }, paste0(
    "hapmap.bed' has 883 bytes, more than the 843 that the 40 SNPs of the .bim ",
    "and the 84 individuals of the .fam need"
  )),
  badFile("a .fam line with a missing field", function(dir) {
    base <- hapmapFileset(dir, 88L)
    fam <- readLines(paste0(base, ".fam"))
    fam[7] <- sub("\t-9$", "", fam[7])
    writeLines(fam, paste0(base, ".fam"))
    function() readPlink(base)
  }, "the .fam file '.*hapmap.fam' has 5 fields on line 7, where 6 are expected"),
  badFile("a .bim line with a position that is no number", function(dir) {
    base <- hapmapFileset(dir, 88L)
    bim <- readLines(paste0(base, ".bim"))
    bim[12] <- sub("\t[0-9]+\tA", "\t12kb\tA", bim[12])
    writeLines(bim, paste0(base, ".bim"))
    function() readPlink(base)
  }, paste0(
    "the .bim file '.*hapmap.bim' has \"12kb\" on line 12, ",
    "where its base-pair position \\(4th field\\) must be a whole number"
  )),
  badFile("a .bim position in hexadecimal", function(dir) {
    base <- hapmapFileset(dir, 88L)
    bim <- readLines(paste0(base, ".bim"))
    bim[12] <- sub("\t[0-9]+\tA", "\t0x10\tA", bim[12])
    writeLines(bim, paste0(base, ".bim"))
    function() readPlink(base)
  }, paste0(
    "the .bim file '.*hapmap.bim' has \"0x10\" on line 12, ",
    "where its base-pair position \\(4th field\\) must be a whole number"
  )),
  badFile("a .bim position in exponent notation", function(dir) {
    base <- hapmapFileset(dir, 88L)
    bim <- readLines(paste0(base, ".bim"))
    bim[3] <- sub("\t[0-9]+\tA", "\t1e5\tA", bim[3])
    writeLines(bim, paste0(base, ".bim"))
    function() readPlink(base)
  }, "hapmap.bim' has \"1e5\" on line 3, where its base-pair position"),
  badFile("a .bim genetic position of Inf", function(dir) {
    base <- hapmapFileset(dir, 88L)
    bim <- readLines(paste0(base, ".bim"))
    bim[5] <- sub("^(\\S+\t\\S+\t)\\S+", "\\1Inf", bim[5])
    writeLines(bim, paste0(base, ".bim"))
    function() readPlink(base)
  }, "hapmap.bim' has \"Inf\" on line 5, where its genetic position \\(3rd field\\) must be a number"),
  badFile("a .fam with an extra field on its last line", function(dir) {
    base <- hapmapFileset(dir, 88L)
    fam <- readLines(paste0(base, ".fam"))
    fam[88] <- paste(fam[88], "extra")
    writeLines(fam, paste0(base, ".fam"))
    function() readPlink(base)
  }, "the .fam file '.*hapmap.fam' has 7 fields on line 88, where 6 are expected"),
  badFile("a .fam with a NUL byte", function(dir) {
    base <- hapmapFileset(dir, 88L)
    fam <- readBin(paste0(base, ".fam"), "raw", 1e5)
    fam[which(fam == as.raw(10L))[4] + 2L] <- as.raw(0L)
    writeBin(fam, paste0(base, ".fam"))
    function() readPlink(base)
  }, "the .fam file '.*hapmap.fam' holds a NUL byte on line 5"),
  badFile("a .bed that is a pipe", function(dir) {
    base <- hapmapFileset(dir, 88L)
    unlink(paste0(base, ".bed"))
    system2("mkfifo", shQuote(paste0(base, ".bed")))
    function() readPlink(base)
  }, "the .bed file '.*hapmap.bed' is a pipe, not a regular file: readPlink\\(\\) reads it at any place"),
  badFile("a missing .fam", function(dir) {
    base <- hapmapFileset(dir, 88L)
    unlink(paste0(base, ".fam"))
    function() readPlink(base)
  }, "the .fam file '.*hapmap.fam' does not exist"),
  badFile("a .ped line of too many fields", function(dir) {
    base <- file.path(dir, "text")
    writePlinkText(
      base, data.frame("F", c("a", "b", "c"), 0, 0, 1, 1),
      rbind(c("A", "C"), c("A", "A"), c("C", "C")),
      data.frame(1, "m1", 0, 100)
    )
    ped <- readLines(paste0(base, ".ped"))
    ped[3] <- paste(ped[3], "G")
    writeLines(ped, paste0(base, ".ped"))
    function() readPlinkText(base)
  }, "the .ped file '.*text.ped' has 9 fields on line 3, where 8 are expected"),
  badFile("a .map position with a fraction", function(dir) {
    base <- file.path(dir, "text")
    writePlinkText(
      base, data.frame("F", c("a", "b"), 0, 0, 1, 1),
      rbind(c("A", "C", "A", "A"), c("A", "A", "C", "C")),
      data.frame(1, c("m1", "m2"), 0, c("100", "200.5"))
    )
    function() readPlinkText(base)
  }, paste0(
    "the .map file '.*text.map' has \"200.5\" on line 2, ",
    "where its base-pair position \\(last field\\) must be a whole number"
  )),
  badFile("a .map genetic position beyond the range of doubles", function(dir) {
    base <- file.path(dir, "text")
    writePlinkText(
      base, data.frame("F", c("a", "b"), 0, 0, 1, 1),
      rbind(c("A", "C", "A", "A"), c("A", "A", "C", "C")),
      data.frame(1, c("m1", "m2"), c("1e999", "0"), c("100", "200"))
    )
    function() readPlinkText(base)
  }, "the .map file '.*text.map' has \"1e999\" on line 1, where its genetic position \\(3rd field\\) must be a number"),
  badFile("a .ped line of too few fields after a blank line", function(dir) {
    base <- file.path(dir, "text")
    writePlinkText(
      base, data.frame("F", c("a", "b", "c"), 0, 0, 1, 1),
      rbind(c("A", "C"), c("A", "A"), c("C", "C")), data.frame(1, "m1", 0, 100)
    )
    ped <- readLines(paste0(base, ".ped"))
    writeLines(c(ped[1:2], "", sub(" C$", "", ped[3])), paste0(base, ".ped"))
    function() readPlinkText(base)
  }, "the .ped file '.*text.ped' has 7 fields on line 4, where 8 are expected"),
  badFile("an empty .ped", function(dir) {
    base <- file.path(dir, "text")
    writePlinkText(
      base, data.frame("F", "a", 0, 0, 1, 1), rbind(c("A", "C")),
      data.frame(1, "m1", 0, 100)
    )
    writeLines(character(), paste0(base, ".ped"))
    function() readPlinkText(base)
  }, "the .ped file '.*text.ped' is empty"),
  badFile("a .ped phenotype that is no number", function(dir) {
    base <- file.path(dir, "text")
    writePlinkText(
      base, data.frame("F", c("a", "b"), 0, 0, 1, c("1", "case")),
      rbind(c("A", "C"), c("A", "A")), data.frame(1, "m1", 0, 100)
    )
    function() readPlinkText(base)
  }, "the .ped file '.*text.ped' has \"case\" on line 2, where its phenotype \\(6th field\\) must be a number"),
  badFile("a .ped marker of more alleles than the engine fits", function(dir) {
    base <- file.path(dir, "text")
    n <- 1100L
    labels <- as.character(seq_len(2L * n))
    writePlinkText(
      base, data.frame("F", seq_len(n), 0, 0, 1, 1),
      cbind("A", "C", matrix(labels, n, 2, byrow = TRUE)),
      data.frame(1, c("m1", "m2"), 0, c(100, 200))
    )
    function() readPlinkText(base)
  }, "the .ped file '.*text.ped' has 2200 alleles for marker m2 \\(columns 9 and 10\\), more than the 2048")
)

test_that("bad PLINK files end in errors that name the file and the place", {
  skip_if_not_installed("snpStats")
  for (row in plinkBadFiles) {
    dir <- withr::local_tempdir()
    expect_error(row$make(dir)(), row$error, info = row$label)
  }
})

# Two sites of 20 samples, for the BCF files given another header.
vcfSites20 <- function() {
  list(
    list(
      chrom = "1", pos = 100, id = "a", ref = "A", alt = "C",
      gt = rep(c("0/1", "1/1"), 10)
    ),
    list(chrom = "1", pos = 200, id = "b", ref = "G", alt = "T", gt = rep("0/0", 20))
  )
}

vcfBadFiles <- list(
  badFile("a VCF without GT", function(dir) {
    path <- writeVcf(file.path(dir, "bad.vcf"), "s1",
      list(list(chrom = "1", pos = 1, id = "a", ref = "A", alt = "C", gt = "3")),
      field = "DP"
    )
    function() readVcf(path)
  }, "bad.vcf' has no GT field: its header declares no FORMAT/GT"),
  badFile("a site of more alleles than the engine fits", function(dir) {
    bases <- as.matrix(expand.grid(rep(list(c("A", "C", "G", "T")), 6)))
    alternatives <- apply(bases, 1, paste, collapse = "")[2:2049]
    sites <- list(
      list(chrom = "1", pos = 5, id = "ok", ref = "A", alt = "C", gt = "0/1"),
      list(
        chrom = "1", pos = 9, id = "many", ref = "AAAAAA",
        alt = paste(alternatives, collapse = ","), gt = "0/1"
      )
    )
    path <- writeVcf(file.path(dir, "bad.vcf"), "s1", sites)
    function() readVcf(path)
  }, "bad.vcf': line 6 \\(1:9\\) has 2049 alleles, more than the 2048 that the LD engine fits"),
  badFile("a call of three alleles", function(dir) {
    sites <- list(list(chrom = "1", pos = 5, id = "a", ref = "A", alt = "C", gt = c("0/1", "0/1/1")))
    path <- writeVcf(file.path(dir, "bad.vcf"), c("s1", "s2"), sites)
    function() readVcf(path)
  }, "bad.vcf': line 5 \\(1:5\\) holds a call of 3 alleles for sample 's2'"),
  badFile("an allele beyond the site's alleles", function(dir) {
    sites <- list(list(chrom = "1", pos = 5, id = "a", ref = "A", alt = "C", gt = "0/2"))
    path <- writeVcf(file.path(dir, "bad.vcf"), "s1", sites)
    function() readVcf(path)
  }, "bad.vcf': line 5 \\(1:5\\) gives sample 's1' the allele 2, but the site has only 2 alleles"),
  badFile("a record of fewer samples than the header", function(dir) {
    path <- writeVcf(file.path(dir, "bad.vcf"), vcfSamples, vcfSites[1:2])
    lines <- readLines(path)
    writeLines(c(lines, "1\t300\t.\tA\tC\t.\t.\t.\tGT\t0/1\t0/1"), path)
    function() readVcf(path)
  }, "bad.vcf': line 7 \\(1:300\\) has 11 columns, where 13 are expected: .* header's 4 samples"),
  badFile("a record of more samples than the header", function(dir) {
    path <- writeVcf(
      file.path(dir, "bad.vcf"), "s1",
      list(list(
        chrom = "1", pos = 5, id = "a", ref = "A", alt = "C",
        gt = c("0/1", "1/1")
      ))
    )
    function() readVcf(path)
  }, "bad.vcf': line 5 \\(1:5\\) has 11 columns, where 10 are expected: .* header's 1 sample$"),
  badFile("a record cut to 4 columns", function(dir) {
    path <- writeVcf(file.path(dir, "bad.vcf"), vcfSamples, vcfSites[1:2])
    lines <- readLines(path)
    lines[6] <- "1\t250\t.\tC"
    writeLines(lines, path)
    function() readVcf(path)
  }, "bad.vcf': line 6 has 4 columns, fewer than the 8 fixed ones \\(CHROM to INFO\\)"),
  badFile("a POS that is no number", function(dir) {
    path <- writeVcf(
      file.path(dir, "bad.vcf"), "s1",
      list(list(
        chrom = "1", pos = "abc", id = "a", ref = "A", alt = "C",
        gt = "0/1"
      ))
    )
    function() readVcf(path)
  }, "bad.vcf': line 5 has the POS \"abc\", which is not a whole number"),
  badFile("a POS that is no whole number", function(dir) {
    path <- writeVcf(
      file.path(dir, "bad.vcf"), "s1",
      list(list(
        chrom = "1", pos = "12.5", id = "a", ref = "A", alt = "C",
        gt = "0/1"
      ))
    )
    function() readVcf(path)
  }, "bad.vcf': line 5 has the POS \"12.5\", which is not a whole number"),
  badFile("a GT that is no call", function(dir) {
    path <- writeVcf(
      file.path(dir, "bad.vcf"), c("s1", "s2"),
      list(list(
        chrom = "1", pos = 5, id = "a", ref = "A", alt = "C",
        gt = c("0/1", "0/x")
      ))
    )
    function() readVcf(path)
  }, "bad.vcf': line 5 \\(1:5\\) gives sample 's2' the GT \"0/x\", which is not a genotype call"),
  badFile("a bad call read through the index", function(dir) {
    sites <- vcfSites[1:2]
    sites[[2]]$gt[3] <- "1/"
    path <- bgzipIndexed(writeVcf(file.path(dir, "bad.vcf"), vcfSamples, sites))
    function() readVcf(path, region = "1:200-300")
  }, paste(
    "bad.vcf.gz': record 1 of the region '1:200-300' \\(1:250\\) gives sample 's3'",
    "the GT \"1/\", which is not a genotype call"
  )),
  badFile("a BCF whose header names fewer samples than its records hold", function(dir) {
    bcf <- indexedBcf(writeVcf(
      file.path(dir, "twenty.vcf"), sprintf("s%d", 1:20),
      vcfSites20()
    ))
    header <- vcfHeader(bcf)
    header[length(header)] <- sub("\ts20$", "", header[length(header)])
    path <- bcfWithHeader(bcf, header, file.path(dir, "nineteen.bcf"))
    function() readVcf(path)
  }, "nineteen.bcf': record 1 \\(1:100\\) holds 20 samples, where the header names 19"),
  badFile("a BCF that declares GT as Integer", function(dir) {
    bcf <- indexedBcf(writeVcf(
      file.path(dir, "twenty.vcf"), sprintf("s%d", 1:20),
      vcfSites20()
    ))
    header <- sub("ID=GT,Number=1,Type=String", "ID=GT,Number=1,Type=Integer", vcfHeader(bcf))
    path <- bcfWithHeader(bcf, header, file.path(dir, "integer.bcf"))
    function() readVcf(path)
  }, paste(
    "integer.bcf': record 1 \\(1:100\\) has GT values that cannot be read as calls:",
    "the header declares GT of Type Integer"
  )),
  badFile("a region that ends before it begins", function(dir) {
    path <- bgzipIndexed(writeVcf(file.path(dir, "bad.vcf"), vcfSamples, vcfSites))
    function() readVcf(path, region = "1:500-100")
  }, "the region '1:500-100' ends before it begins"),
  badFile("a FIFO", function(dir) {
    path <- file.path(dir, "fifo.vcf")
    if (system2("mkfifo", shQuote(path)) != 0L) stop("mkfifo failed")
    function() readVcf(path)
  }, "fifo.vcf' is not a regular file \\(it is a FIFO, a device or a socket\\)"),
  badFile("a VCF without samples", function(dir) {
    path <- writeVcf(
      file.path(dir, "bad.vcf"), character(),
      list(list(chrom = "1", pos = 1, id = "a", ref = "A", alt = "C", gt = NULL))
    )
    function() readVcf(path)
  }, "bad.vcf' has no samples"),
  badFile("a region of a plain VCF", function(dir) {
    path <- writeVcf(file.path(dir, "bad.vcf"), vcfSamples, vcfSites)
    function() readVcf(path, region = "1:1-100")
  }, "bad.vcf' is not bgzipped, so it has no index to read the region '1:1-100' through"),
  badFile("a region of a bgzipped VCF without its index", function(dir) {
    path <- bgzipIndexed(writeVcf(file.path(dir, "bad.vcf"), vcfSamples, vcfSites))
    unlink(paste0(path, ".tbi"))
    function() readVcf(path, region = "1")
  }, "bad.vcf.gz' has no index \\(.tbi or .csi\\) to read the region '1' through"),
  badFile("a region of a sequence the file lacks", function(dir) {
    path <- bgzipIndexed(writeVcf(file.path(dir, "bad.vcf"), vcfSamples, vcfSites))
    function() readVcf(path, region = "chr7:1-10")
  }, "the region 'chr7:1-10' is not one of '.*bad.vcf.gz'"),
  badFile("a file that is no VCF", function(dir) {
    path <- file.path(dir, "bad.vcf")
    writeBin(as.raw(c(0x6c, 0x1b, 0x01, 0:200)), path)
    function() readVcf(path)
  }, "bad.vcf"),
  badFile("a missing file", function(dir) {
    path <- file.path(dir, "none.vcf")
    function() readVcf(path)
  }, "the VCF file '.*none.vcf' does not exist")
)

test_that("bad VCF files end in errors that name the file and the place", {
  skipWithoutVcfTools()
  for (row in vcfBadFiles) {
    dir <- withr::local_tempdir()
    expect_error(suppressMessages(row$make(dir)()), row$error, info = row$label)
  }
  expect_error(
    readVcf(writeVcf(tempfile(fileext = ".vcf"), vcfSamples, vcfSites), region = ""),
    "'region' must be NULL or one region"
  )
})

test_that("reader objects subset by markers, chromosome, region and sample ids in every form", {
  dir <- withr::local_tempdir()
  forms <- readerForms(dir)
  # each case: the selection, and the markers and individuals it keeps
  cases <- list(
    list(take = function(x) x[, "snp3"], markers = 3L, individuals = 1:30),
    list(take = function(x) x[, c("snp9", "snp2")], markers = c(9L, 2L), individuals = 1:30),
    list(take = function(x) x[c("I2", "I5"), ], markers = 1:12, individuals = c(2L, 5L)),
    list(take = function(x) x[c("I7", "I1"), 4:5], markers = 4:5, individuals = c(7L, 1L)),
    list(take = function(x) x["F3:I3", ], markers = 1:12, individuals = 3L),
    list(take = function(x) subset(x, chromosome = "2"), markers = 7:12, individuals = 1:30),
    list(take = function(x) subset(x, chromosome = 1), markers = 1:6, individuals = 1:30),
    list(
      take = function(x) subset(x, region = "1:2000-4000"), markers = 2:4,
      individuals = 1:30
    ),
    list(
      take = function(x) subset(x, region = "2:4,000-"), markers = 10:12,
      individuals = 1:30
    ),
    list(take = function(x) subset(x, region = "2:-1500"), markers = 7L, individuals = 1:30),
    list(take = function(x) subset(x, region = "2"), markers = 7:12, individuals = 1:30),
    list(
      take = function(x) subset(x, region = c("1:5000-6000", "2:1000-1000")),
      markers = c(5L, 6L, 7L), individuals = 1:30
    ),
    list(
      take = function(x) subset(x, region = "1:1000-3000", markers = c("snp3", "snp8", "snp1")),
      markers = c(1L, 3L), individuals = 1:30
    ),
    list(
      take = function(x) subset(x, chromosome = "1", samples = c("I4", "I9")),
      markers = 1:6, individuals = c(4L, 9L)
    ),
    list(take = function(x) subset(x, samples = 1:3), markers = 1:12, individuals = 1:3)
  )
  for (form in names(forms)) {
    x <- forms[[form]]
    codes <- asGenotypeMatrix(x)
    for (k in seq_along(cases)) {
      info <- paste(form, "case", k)
      taken <- cases[[k]]$take(x)
      markers <- cases[[k]]$markers
      individuals <- cases[[k]]$individuals
      expect_s3_class(taken, "tavilorGenotypes")
      expect_identical(genotypeForm(taken), if (form == "codes") "codes" else "bed", info = info)
      expect_identical(taken$markers, `rownames<-`(x$markers[markers, ], NULL), info = info)
      expect_identical(taken$samples, `rownames<-`(x$samples[individuals, ], NULL), info = info)
      expect_identical(asGenotypeMatrix(taken),
        codes[individuals, as.vector(rbind(2L * markers - 1L, 2L * markers)),
          drop = FALSE
        ],
        info = info
      )
      # the counts of calls read as missing are those of the whole file
      expect_null(taken$calls, info = info)
    }
    # a selection of everything is the object itself, with its counts
    whole <- subset(x, chromosome = c("1", "2"))
    expect_identical(whole$calls, x$calls, info = form)
    expect_identical(asGenotypeMatrix(whole), codes, info = form)
    # a subset scans as the same markers of the whole
    expect_identical(ldAll(subset(x, region = "1:2000-5000"))$delta2,
      ldAll(x)$delta2[2:5, 2:5],
      info = form
    )
  }
  expect_identical(forms$codes$calls[["missing"]] > 0, TRUE)
})

test_that("individual ids that repeat in families are named family:individual", {
  dir <- withr::local_tempdir()
  forms <- readerForms(dir, sharedIds = TRUE)
  for (form in names(forms)) {
    x <- forms[[form]]
    # F1 and F2 both hold I1; F5 I3 and F6 I3
    taken <- x[c("F2:I1", "F5:I3"), ]
    expect_identical(taken$samples$family, c("F2", "F5"), info = form)
    expect_identical(asGenotypeMatrix(taken), asGenotypeMatrix(x)[c(2L, 5L), ], info = form)
    expect_error(x["I1", ], "individual \"I1\" names more than one individual of 'x'")
    expect_error(x["I1", ], "family:individual")
    expect_identical(subset(x, samples = "F6:I3")$samples$family, "F6", info = form)
  }
})

test_that("subsetting a reader object fails clearly for names, regions and empty selections", {
  dir <- withr::local_tempdir()
  x <- readerForms(dir)$bedFile
  cases <- list(
    list(call = function() x[, c("snp2", "rs0", "rs9")], error = "no marker is named \"rs0\", \"rs9\""),
    list(call = function() x["I99", ], error = "no individual is named \"I99\" \\(of 30 in 'x'\\)"),
    list(call = function() x[, 13], error = "marker subscript out of bounds: there are 12"),
    list(call = function() x[31, ], error = "individual subscript out of bounds: there are 30"),
    list(call = function() x[, integer(0)], error = "the selection holds no marker"),
    list(call = function() x[rep(FALSE, 30), ], error = "the selection holds no individual"),
    list(
      call = function() subset(x, region = "1:5000-2000"),
      error = "'region' \"1:5000-2000\" starts after it ends \\(5,000 > 2,000\\)"
    ),
    list(
      call = function() subset(x, region = "1:abc-2000"),
      error = "'region' \"1:abc-2000\" is not a chromosome or a range on one"
    ),
    list(
      call = function() subset(x, region = "1:-"),
      error = "'region' \"1:-\" gives neither a start nor an end"
    ),
    list(call = function() subset(x, region = "1:,-"), error = "'region' \"1:,-\" has a malformed bound"),
    list(call = function() subset(x, region = NA_character_), error = "'region' must be regions"),
    list(
      call = function() subset(x, region = "3:1-100"),
      error = "'region' \"3:1-100\": 'x' has no chromosome \"3\" \\(it has \"1\", \"2\"\\)"
    ),
    list(
      call = function() subset(x, chromosome = c("2", "X")),
      error = "'chromosome': 'x' has no chromosome \"X\""
    ),
    list(call = function() subset(x, region = "1:10-20"), error = "the selection holds no marker"),
    list(
      call = function() subset(x, chromosome = "2", markers = "snp1"),
      error = "the selection holds no marker"
    ),
    list(
      call = function() subset(x, chromosomes = "2"),
      error = "subset\\(\\) of genotypes takes 'markers', 'samples', 'chromosome' and 'region', not 'chromosomes'"
    )
  )
  for (case in cases) expect_error(case$call(), case$error)
})

test_that("scans of a VCF's object carry its sites, multi-allelic ones too", {
  skip_if_not(hasVcfReader(), "Tavilor was built without htslib")
  dir <- withr::local_tempdir()
  x <- suppressMessages(readVcf(writeVcf(file.path(dir, "sites.vcf"), vcfSamples, vcfSites)))
  for (y in list(x, x[, c(1L, 5L)], subset(x, chromosome = c("1", "2")))) {
    frame <- as.data.frame(ldAll(y))
    expect_identical(frame$alleles1, y$markers$alleles[frame$index1])
    expect_identical(frame$alleles2, y$markers$alleles[frame$index2])
    expect_identical(frame$chromosome2, y$markers$chromosome[frame$index2])
    expect_identical(frame$position1, y$markers$position[frame$index1])
    expect_identical(is.na(frame$distance), frame$chromosome1 != frame$chromosome2)
  }
})

test_that("what every reader returns prints as a short summary with a method of its class", {
  dir <- withr::local_tempdir()
  calls <- linkedCalls(12L, 8L)
  bed <- writeBedFileset(dir, calls, "set")
  alleles <- matrix(c("0", "A", "A", "G")[calls[, rep(1:8, each = 2L)] + 1L], 12L)
  alleles[, c(FALSE, TRUE)] <- c("0", "A", "G", "G")[calls + 1L]
  writePlinkText(
    file.path(dir, "text"),
    data.frame(sprintf("F%d", 1:12), sprintf("I%d", 1:12), 0, 0, 1, -9), alleles,
    data.frame(1, sprintf("snp%d", 1:8), 0, 1000 * (1:8))
  )
  objects <- list(
    readPlink = readPlink(bed), readPlinkOnDisk = readPlink(bed, load = FALSE),
    readPlinkText = readPlinkText(file.path(dir, "text")),
    readPed = examplePed()
  )
  if (Tavilor:::hasVcfReader()) {
    gt <- c("0/0", "0/1", "1/1")
    objects$readVcf <- readVcf(writeVcf(
      file.path(dir, "sites.vcf"), sprintf("s%d", 1:12),
      lapply(1:8, function(m) {
        list(
          chrom = "1", pos = 100 * m, id = sprintf("v%d", m),
          ref = "A", alt = "G", gt = gt[(calls[, m] %% 3L) + 1L]
        )
      })
    ))
  }
  for (reader in names(objects)) {
    x <- objects[[reader]]
    expect_false(is.null(utils::getS3method("print", class(x)[1L], optional = TRUE)),
      info = reader
    )
    printed <- capture.output(returned <- withVisible(print(x)))
    expect_identical(returned$value, x, info = reader)
    expect_false(returned$visible, info = reader)
    # a few lines, the first of them with the object's size
    expect_lte(length(printed), 4L)
    genotypes <- asGenotypeMatrix(x)
    expect_match(printed[1L], sprintf(
      "enotypes of %d individuals at %d markers", nrow(genotypes),
      ncol(genotypes) %/% 2L
    ), info = reader)
  }
})
