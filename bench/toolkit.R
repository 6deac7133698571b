## Pruning, clumping, the genotype correlation, LD matrices and index markers
## against PLINK 1.9 and bigsnpr, side by side in one run: results compared
## exactly (or to a stated tolerance), times as ratios of medians of runs
## that alternate with the peer's.
##
##   R_LIBS=/tmp/lib Rscript bench/toolkit.R /tmp/bench-cache [threads]
##
## Every timed case runs in a process of its own under /usr/bin/time, so that
## whole-process wall time and peak memory (maximum resident set) are the
## case's: R's start and the package's loading are included, as PLINK's start
## is in its figures. Needs plink1.9 and, for the bigsnpr cases, bigsnpr.

args <- commandArgs(TRUE)
cache <- if (length(args)) args[1] else "/tmp/bench-cache"
threads <- if (length(args) > 1) as.integer(args[2]) else parallel::detectCores()
work <- tempfile("toolkit-bench")
dir.create(work)
rscript <- file.path(R.home("bin"), "Rscript")
plink <- Sys.which("plink1.9")
exercise <- file.path(cache, "exercise-all")
panel22 <- file.path(cache, "genome-22")
runs <- 3L

## Wall seconds and peak MB of one command, from /usr/bin/time.
timed <- function(command, args) {
  log <- tempfile(tmpdir = work)
  status <- system2("/usr/bin/time", c("-f", shQuote("%e %M"), "-o", log, command, args),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0L) stop("failed: ", command, " ", paste(args, collapse = " "))
  value <- scan(log, quiet = TRUE)
  c(wall = value[1], peakMB = value[2] / 1024)
}

rCase <- function(code) {
  file <- tempfile(tmpdir = work, fileext = ".R")
  writeLines(c("suppressMessages(library(Tavilor))", code), file)
  file
}

## Medians over alternating runs of ours and the peer's.
sideBySide <- function(label, ours, peer) {
  times <- replicate(runs, c(timed(rscript, ours), timed(peer$command, peer$args)))
  median <- apply(times, 1, stats::median)
  figure <- data.frame(case = label, ours_s = median[1], peer_s = median[3],
                       ratio = median[1] / median[3], ours_MB = median[2],
                       peer_MB = median[4], memory_ratio = median[2] / median[4],
                       row.names = NULL)
  print(figure, digits = 3, row.names = FALSE)
  figure
}

figures <- list()
checks <- list()

## Pruning: kept sets identical, whole-process time on all cores.
pruneCases <- list(list(name = "50 5 0.2", plink = c("50", "5", "0.2"),
                        call = "window = 50, step = 5, threshold = 0.2"),
                   list(name = "250kb 1 0.2", plink = c("250kb", "1", "0.2"),
                        call = "window = 250000, step = 1, threshold = 0.2, unit = 'bases'"))
for (set in c(exercise, panel22)) for (case in pruneCases) {
  out <- file.path(work, "prune")
  ours <- rCase(c(sprintf("p <- ldPrune(readPlink('%s', load = FALSE), %s, threads = %d)",
                          set, case$call, threads),
                  sprintf("writeLines(p$kept, '%s.ours.in')", out)))
  peer <- list(command = plink, args = c("--bfile", set, "--indep-pairwise", case$plink,
                                         "--threads", threads, "--out", out))
  label <- sprintf("ldPrune %s, %s", case$name, basename(set))
  figures[[label]] <- sideBySide(label, ours, peer)
  checks[[label]] <- identical(readLines(paste0(out, ".ours.in")),
                               readLines(paste0(out, ".prune.in")))
}

## Clumping of a simulated association on for.exercise.
suppressMessages(library(Tavilor))
x <- readPlink(exercise)
set.seed(2026)
calls <- Tavilor:::genotypeCodes(x, c(2000, 9000, 15000, 22000))
dose <- (calls[, c(TRUE, FALSE)] == 2) + (calls[, c(FALSE, TRUE)] == 2)
dose[calls[, c(TRUE, FALSE)] == 0] <- 1
trait <- drop(dose %*% c(0.5, 0.4, 0.6, 0.3)) + stats::rnorm(nrow(dose))
utils::write.table(data.frame(x$samples[[1]], x$samples[[2]], trait), file.path(work, "trait"),
                   quote = FALSE, row.names = FALSE, col.names = FALSE)
system2(plink, c("--bfile", exercise, "--pheno", file.path(work, "trait"), "--assoc",
                 "--allow-no-sex", "--out", file.path(work, "assoc")), stdout = FALSE)
clumpArgs <- c("--clump-p1", "1e-4", "--clump-p2", "0.01", "--clump-r2", "0.5", "--clump-kb", "250")
ours <- rCase(c(sprintf("a <- read.table('%s/assoc.qassoc', header = TRUE)", work),
                sprintf(paste("c <- ldClump(data.frame(marker = a$SNP, p = a$P),",
                              "readPlink('%s'), threads = %d)"), exercise, threads),
                sprintf("saveRDS(c, '%s/clumps.rds')", work)))
peer <- list(command = plink, args = c("--bfile", exercise, "--clump",
                                       file.path(work, "assoc.qassoc"), clumpArgs,
                                       "--threads", threads, "--out", file.path(work, "clump")))
figures$clump <- sideBySide("ldClump, simulated association of for.exercise", ours, peer)
plinkClumps <- utils::read.table(file.path(work, "clump.clumped"), header = TRUE,
                                 stringsAsFactors = FALSE)
ourClumps <- readRDS(file.path(work, "clumps.rds"))
columns <- c("CHR", "SNP", "BP", "TOTAL", "NSIG", "S05", "S01", "S001", "S0001", "SP2")
checks$clump <- nrow(plinkClumps) == nrow(ourClumps) &&
  all(vapply(columns, function(k) all(as.character(plinkClumps[[k]]) ==
                                        as.character(ourClumps[[k]])), logical(1)))

## Genotype r2 against PLINK --r2 and bigsnpr snp_cor: all pairs of the first
## 2,000 SNPs (B1). PLINK prints six significant digits.
b1 <- file.path(cache, "exercise-2000")
system2(plink, c("--bfile", b1, "--r2", "--ld-window", "2000", "--ld-window-kb", "1000000",
                 "--ld-window-r2", "0", "--threads", threads, "--out", file.path(work, "b1")),
        stdout = FALSE)
plinkPairs <- data.table::fread(file.path(work, "b1.ld"))
y <- readPlink(b1)
r <- ldMatrix(y, threads = threads)
ours <- r[cbind(match(plinkPairs$SNP_A, rownames(r)), match(plinkPairs$SNP_B, rownames(r)))]^2
defined <- !is.na(plinkPairs$R2) & is.finite(plinkPairs$R2)
checks$plinkR2 <- max(abs(ours[defined] - plinkPairs$R2[defined]))
if (requireNamespace("bigsnpr", quietly = TRUE)) {
  rds <- bigsnpr::snp_readBed2(paste0(b1, ".bed"), backingfile = file.path(work, "b1"))
  bed <- bigsnpr::snp_attach(rds)
  ## snp_cor's pairwise-complete correlation over the whole matrix
  cor <- bigsnpr::snp_cor(bed$genotypes, size = 2000, ncores = threads)
  dense <- as.matrix(cor)
  both <- !is.na(r) & row(r) != col(r)
  checks$snpCorR2 <- max(abs(r[both]^2 - dense[both]^2))
}

## The genotype correlation scan, B1 (all pairs of 2,000 SNPs), one thread and
## all cores, against PLINK --r2 writing the same pairs.
for (n in unique(c(1L, threads))) {
  ours <- rCase(sprintf("r <- ldMatrix(readPlink('%s'), threads = %d)", b1, n))
  peer <- list(command = plink, args = c("--bfile", b1, "--r2", "--ld-window", "2000",
                                         "--ld-window-kb", "1000000", "--ld-window-r2", "0",
                                         "--threads", n, "--out", file.path(work, "b1t")))
  label <- sprintf("genotype r, B1 all pairs, %d thread(s)", n)
  figures[[label]] <- sideBySide(label, ours, peer)
}

## ldMatrix of 5,000 markers against snp_cor on the same markers, complete
## data (missing calls filled with allele 2's homozygote by PLINK).
complete <- file.path(work, "complete")
markers <- utils::read.table(paste0(exercise, ".bim"))$V2[1:5000]
writeLines(markers, file.path(work, "m5000"))
system2(plink, c("--bfile", exercise, "--extract", file.path(work, "m5000"),
                 "--fill-missing-a2", "--make-bed", "--out", complete), stdout = FALSE)
if (requireNamespace("bigsnpr", quietly = TRUE)) {
  bigsnpr::snp_readBed2(paste0(complete, ".bed"), backingfile = file.path(work, "c5000"))
  ours <- rCase(sprintf("r <- ldMatrix(readPlink('%s'), threads = %d)", complete, threads))
  peerCode <- rCase(c(sprintf("bed <- bigsnpr::snp_attach('%s/c5000.rds')", work),
                      sprintf("r <- bigsnpr::snp_cor(bed$genotypes, size = 5000, ncores = %d)",
                              threads)))
  figures$matrix <- sideBySide("ldMatrix 5,000 markers vs snp_cor", ours,
                               list(command = rscript, args = peerCode))
  r <- ldMatrix(readPlink(complete), threads = threads)
  # markers without variation have no correlation (NA rows)
  varies <- !is.na(diag(r))
  checks$matrixSmallestEigenvalue <- min(eigen(r[varies, varies], symmetric = TRUE,
                                               only.values = TRUE)$values)
}

## ldSnp: one marker against 10,000 neighbours (median of 5, in this process).
index <- 14000
positions <- x$markers$position
window <- sort(abs(positions - positions[index]))[10001]
near <- ldSnp(x, index, maxDistance = window, threads = threads)
times <- replicate(5, system.time(ldSnp(x, index, maxDistance = window,
                                        threads = threads))[["elapsed"]])
figures$ldSnp <- data.frame(case = sprintf("ldSnp, 1 index vs %d neighbours", nrow(near)),
                            ours_s = stats::median(times), peer_s = NA, ratio = NA,
                            ours_MB = NA, peer_MB = NA, memory_ratio = NA)

print(do.call(rbind, figures), digits = 3, row.names = FALSE)
str(checks)
saveRDS(list(figures = figures, checks = checks), file.path(work, "toolkit-figures.rds"))
