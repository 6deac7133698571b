# Every native routine of Tavilor on ordinary and edge inputs, in this process, so that a
# memory checker run on it (tools/valgrind.sh) sees all of the package's native code. Stops
# on an unexpected result; the native routines' printed lines go to standard output.
suppressPackageStartupMessages(library(Tavilor))
set.seed(8)

individuals <- 60
biallelic <- matrix(sample(0:2, individuals * 12, TRUE, prob = c(0.05, 0.6, 0.35)), individuals)
multiallelic <- matrix(sample(0:6, individuals * 8, TRUE), individuals)
withNA <- biallelic
withNA[sample(length(withNA), 30)] <- NA

for (x in list(biallelic, multiallelic, withNA, biallelic[, 1:2], biallelic[0, ])) {
  all <- ldAll(x, lumpThreshold = 0.1)
  band <- ldBand(x, bandWidth = 3, bandOffset = 2)
  distance <- ldDist(x, positions = seq_len(ncol(x) %/% 2) * 10, maxDistance = 25)
  stopifnot(inherits(all, "tavilorLD"), inherits(band, "tavilorLD"), inherits(distance, "tavilorLD"))
}
invisible(capture.output(print(ldAll(biallelic, verbose = TRUE))))
invisible(ldDist(multiallelic, positions = c(5, 1, 3, 2), maxDistance = 3, verbose = TRUE))

codes <- convertGenotypes(c("AG", "GGT", "", NA), c("A", "C", "G", "T"))
stopifnot(identical(dim(codes), c(4L, 3L)))
stopifnot(identical(dim(convertGenotypes(c("AC", "C"), "C", byrow = FALSE)), c(2L, 2L)))

dir <- tempfile("memcheck")
dir.create(dir)
write <- function(name, text) {
  path <- file.path(dir, name)
  writeBin(if (is.raw(text)) text else charToRaw(text), path)
  path
}
good <- write("good.ped", "markerOne m2\n1 2 3 4 5 6 1 2 2 2\n2 2 3 4 5 6 1 1 1 2\n")
ped <- readPed(good)
stopifnot(identical(ped$markerNames, c("markerOne", "m2")), identical(dim(ped$genotypes), c(2L, 4L)))
for (text in list("", "no newline", "m1\n1 2 3 4 5 6 7 x\n", "m1\n1 2\n", as.raw(rep(0:255, 2)),
                  "m1\n1 2 3 4 5 6 7 -8\n")) {
  stopifnot(inherits(tryCatch(readPed(write("bad.ped", text)), error = identity), "error"))
}
# getPed with a name element shorter than its header token, and fewer integers than asked for
out <- .C("getPed", good, ped = rep(-1L, 30), 3L, 10L, 2L, markerNames = c("ab", ""),
          status = 0L, PACKAGE = "Tavilor")
stopifnot(identical(out$markerNames, c("ma", "")), out$status == 0L, out$ped[30] == -1L)

if (is.loaded("bitArrayVector_init")) {
  invisible(.Call("bitArrayVector_init"))
  handles <- lapply(1:20, function(i) .Call("bitArrayVector", 3L, i))
  stopifnot(.Call("bitArrayVector_length", handles[[10]]) == 30L)
  rm(handles)
  invisible(gc())
}
cat("memcheck workload done\n")
