# Writes example.ped: 40 unrelated individuals at 8 markers, drawn from simulated haplotypes.
# Markers 1-3 (SNPs) form a block of four founder haplotypes, so their pairs are in strong LD;
# the microsatellites D7S804 (6 alleles) and D7S805 (4 alleles) are tied allele by allele up to
# a 10% chance of a random allele; markers 6-8 are drawn independently. About 4% of the
# genotypes are missing (both codes 0). Run from this folder: Rscript simulate-example.R
set.seed(20240611)
nIndividuals <- 40L
nHaplotypes <- 2L * nIndividuals

block <- matrix(c(1, 1, 1,
                  2, 2, 2,
                  1, 2, 1,
                  2, 1, 2), ncol = 3, byrow = TRUE)
blockHaplotypes <- block[sample(nrow(block), nHaplotypes, replace = TRUE,
                                prob = c(0.45, 0.35, 0.1, 0.1)), ]

satellite1 <- sample(6L, nHaplotypes, replace = TRUE, prob = c(0.3, 0.25, 0.2, 0.1, 0.1, 0.05))
satellite2 <- c(1L, 2L, 3L, 4L, 1L, 2L)[satellite1]
mutated <- runif(nHaplotypes) < 0.1
satellite2[mutated] <- sample(4L, sum(mutated), replace = TRUE)

haplotypes <- cbind(blockHaplotypes, satellite1, satellite2,
                    sample(2L, nHaplotypes, replace = TRUE, prob = c(0.7, 0.3)),
                    sample(5L, nHaplotypes, replace = TRUE),
                    sample(2L, nHaplotypes, replace = TRUE))
markerNames <- c("rs7101", "rs7102", "rs7103", "D7S804", "D7S805", "rs7106", "D7S807",
                 "rs7108")

# Individual i carries haplotypes 2i - 1 and 2i; a genotype is its marker's two codes.
first <- haplotypes[seq(1L, nHaplotypes, by = 2L), ]
second <- haplotypes[seq(2L, nHaplotypes, by = 2L), ]
missing <- matrix(runif(length(first)) < 0.04, nrow = nIndividuals)
first[missing] <- 0L
second[missing] <- 0L
genotypes <- matrix(0L, nIndividuals, 2L * ncol(haplotypes))
genotypes[, seq(1L, ncol(genotypes), by = 2L)] <- first
genotypes[, seq(2L, ncol(genotypes), by = 2L)] <- second

lead <- cbind(family = seq_len(nIndividuals), individual = 1L, father = 0L, mother = 0L,
              sex = sample(2L, nIndividuals, replace = TRUE),
              affection = sample(2L, nIndividuals, replace = TRUE))

writeLines(c(paste(markerNames, collapse = " "),
             apply(cbind(lead, genotypes), 1L, paste, collapse = " ")),
           "example.ped")
