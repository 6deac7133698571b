#' @title Tavilor: pairwise linkage disequilibrium for multi-allelic markers
#'
#' @description
#' Tavilor measures linkage disequilibrium (LD) between genetic markers from
#' the unphased genotypes of unrelated individuals. For each pair of markers
#' it lumps rare alleles, estimates two-marker haplotype frequencies by
#' maximum likelihood with an EM loop, tests them against linkage equilibrium
#' with a likelihood-ratio chi-square test, and reports D, D', the
#' correlation and its square, the p-value and a LOD score.
#'
#' @details
#' \describe{
#'   \item{Read genotypes}{\code{\link{readPlink}} reads PLINK binary
#'     filesets (\code{.bed}, \code{.bim}, \code{.fam}),
#'     \code{\link{readPlinkText}} PLINK text filesets (\code{.ped},
#'     \code{.map}) and \code{\link{readVcf}} VCF and BCF files, keeping
#'     multi-allelic markers whole; \code{\link{readPed}} reads pedigree
#'     text files; \code{\link{convertGenotypes}} and
#'     \code{\link{asGenotypeMatrix}} turn genotype strings, dosages and
#'     snpStats \code{SnpMatrix} objects into allele codes.}
#'   \item{Scan}{\code{\link{ldAll}} evaluates every pair of markers,
#'     \code{\link{ldBand}} a band of neighbours and \code{\link{ldDist}} the
#'     pairs within a distance.}
#'   \item{Look}{\code{\link[=print.tavilorLD]{print}}, \code{summary} and
#'     \code{\link[=as.data.frame.tavilorLD]{as.data.frame}} show the pairs;
#'     \code{\link[=plot.tavilorLD]{plot}} draws the LD heatmap.}
#' }
#' The vignette, \code{vignette("tavilor", package = "Tavilor")}, walks an
#' analysis from the pedigree file to the heatmap.
#'
#' @examples
#' ped <- readPed(system.file("extdata", "example.ped", package = "Tavilor"))
#' r <- ldAll(ped)
#' r
#' plot(r, statistic = "dPrime")
#' @keywords package
#' @aliases Tavilor-package Tavilor
#' @useDynLib Tavilor, .registration = TRUE, .fixes = "C_"
"_PACKAGE"
