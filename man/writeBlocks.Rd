\name{writeBlocks}
\alias{writeBlocks}
\title{Write haplotype blocks as PLINK's .blocks.det}
\description{
  Write the blocks of \code{\link{ldBlocks}} to a text file in the layout
  of PLINK 1.9's \code{.blocks.det}, so that tools that read PLINK's file
  read this one.
}
\usage{
writeBlocks(blocks, file)
}
\arguments{
  \item{blocks}{a result of \code{\link{ldBlocks}}.}
  \item{file}{the path of the file to write, in an existing directory.
    The file is written under a temporary name in that directory and
    renamed onto \code{file} once complete, so that a reader never sees
    half a file and an existing file is replaced only by a whole one. A name
    ending in \code{.gz} gives a gzip file.}
}
\details{
  A header line and one line per block, with the columns \code{CHR}
  (the chromosome, \code{0} where none was given), \code{BP1} and
  \code{BP2} (the positions of the block's first and last markers),
  \code{KB} (\code{(BP2 - BP1 + 1) / 1000}, in six significant digits),
  \code{NSNPS} (the number of markers) and \code{SNPS} (the marker names
  joined by \code{|}), right-aligned in fields of 4, 13, 13, 13 and 7
  characters as PLINK writes them. Marker names must not contain spaces or
  \code{|}.
}
\value{
  The path of the file written, invisibly.
}
\seealso{
  \code{\link{ldBlocks}}.
}
\examples{
set.seed(1)
haplotypes <- rbind(c(1, 1, 1, 1), c(2, 2, 2, 2))
draw <- function(n) haplotypes[sample(2, n, replace = TRUE), ]
copies <- cbind(draw(400), draw(400))
codes <- matrix(0L, 200, 16)
codes[, c(TRUE, FALSE)] <- copies[c(TRUE, FALSE), ]
codes[, c(FALSE, TRUE)] <- copies[c(FALSE, TRUE), ]
blocks <- ldBlocks(codes, positions = 1000 * (1:8))
file <- tempfile(fileext = ".blocks.det")
writeBlocks(blocks, file)
readLines(file)
}
\keyword{file}
