## Chromosome X with haploid males: the time of ldAll() on X (males fitted
## as known haplotypes) against the same genotypes read as an autosome and
## against PLINK 1.9's --r2 dprime on X, one thread each, alternating, five
## rounds; prints the median wall times and their ratios.
##   R_LIBS=/tmp/lib Rscript bench/sex-chromosomes.R [individuals] [snps]
library(Tavilor)
args <- as.integer(commandArgs(TRUE))
nIndividuals <- if (length(args) >= 1L) args[1] else 2000L
nSnp <- if (length(args) >= 2L) args[2] else 2000L
dir <- tempfile("sexchr")
dir.create(dir)
set.seed(1)
sex <- rep(1:2, length.out = nIndividuals)
haplotypes <- function() {
  h <- matrix(0L, nIndividuals, nSnp)
  h[, 1] <- rbinom(nIndividuals, 1L, 0.4)
  for (m in seq_len(nSnp)[-1L]) {
    changed <- runif(nIndividuals) < 0.1
    h[, m] <- ifelse(changed, rbinom(nIndividuals, 1L, 0.3), h[, m - 1L])
  }
  h
}
first <- haplotypes()
calls <- 1L + first + haplotypes()
calls[sex == 1L, ] <- 1L + 2L * first[sex == 1L, ]
calls[runif(length(calls)) < 0.02] <- 0L
write <- function(chromosome) {
  base <- file.path(dir, chromosome)
  writeBin(c(as.raw(c(0x6c, 0x1b, 0x01)),
             as.vector(Tavilor:::packBedCalls(matrix(as.raw(calls), nIndividuals)))),
           paste0(base, ".bed"))
  writeLines(sprintf("%s\tsnp%d\t0\t%d\tA\tG", chromosome, seq_len(nSnp), 100L * seq_len(nSnp)),
             paste0(base, ".bim"))
  writeLines(sprintf("F%d I%d 0 0 %d -9", seq_len(nIndividuals), seq_len(nIndividuals), sex),
             paste0(base, ".fam"))
  base
}
bases <- c(X = write("X"), autosome = write("1"))
objects <- lapply(bases, readPlink)
plink <- Sys.which("plink1.9")
timeOf <- function(case) {
  if (case == "plink") {
    return(system.time(system2(plink, c("--bfile", bases[["X"]], "--r2", "dprime",
                                        "--ld-window", "99999", "--ld-window-kb", "1000000",
                                        "--ld-window-r2", "0", "--threads", "1",
                                        "--out", file.path(dir, "plink")),
                               stdout = FALSE, stderr = FALSE))[["elapsed"]])
  }
  x <- objects[[case]]
  system.time(ldAll(x, statistics = c("r2", "dPrime"), threads = 1L))[["elapsed"]]
}
cases <- c("X", "autosome", if (nzchar(plink)) "plink")
times <- matrix(NA_real_, 5L, length(cases), dimnames = list(NULL, cases))
for (round in 1:5)
  for (case in cases) times[round, case] <- timeOf(case)
medians <- apply(times, 2, median)
cat(sprintf("%d individuals, %d SNPs (%s pairs), median of 5 rounds, one thread\n",
            nIndividuals, nSnp, format(nSnp * (nSnp - 1) / 2, big.mark = ",")))
print(round(medians, 3))
cat(sprintf("X / autosome: %.2f\n", medians[["X"]] / medians[["autosome"]]))
if ("plink" %in% cases) cat(sprintf("X / PLINK on X: %.2f\n", medians[["X"]] / medians[["plink"]]))
