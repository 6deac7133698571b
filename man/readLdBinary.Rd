\name{readLdBinary}
\alias{readLdBinary}
\title{Read a binary table of pairs written by ldGenome}
\description{
  Read the \code{.ldbin} file that \code{\link{ldGenome}(file = "*.ldbin")}
  wrote, its columns straight from their binary records without parsing
  text: the table of pairs, or a sparse matrix of each statistic, of all
  chromosomes or only some.
}
\usage{
readLdBinary(file, chromosome = NULL, as = c("table", "sparse"))
}
\arguments{
  \item{file}{the path of a \code{.ldbin} file of \code{\link{ldGenome}}.}
  \item{chromosome}{\code{NULL} for the pairs of every chromosome, or the
    names of the chromosomes whose pairs to read; the records of the others
    are skipped without being read.}
  \item{as}{\code{"table"} for the table \code{\link{ldGenome}} returns, or
    \code{"sparse"} for the matrices of \code{ldGenome(sparse = TRUE)}
    (needs the \pkg{Matrix} package).}
}
\details{
  The file holds a header (the statistics, the chromosome names, each
  marker's chromosome and position, the marker names if the scan had any),
  then a record per window: the pairs' marker indices as 4-byte integers
  and each statistic as a column of 8-byte doubles, or 4-byte integers for
  the integer statistics, \code{NA} kept. A pair takes 8 bytes plus 8 per
  real and 4 per integer statistic. Numbers are in the byte order of the
  machine that wrote the file, which the header records: a file written on
  one machine reads on any other.
}
\value{
  With \code{as = "table"}, a data frame with the columns of
  \code{\link{ldGenome}}'s table (\code{chromosome}, \code{marker1},
  \code{marker2}, \code{index1}, \code{index2}, \code{position1},
  \code{position2}, \code{distance} and the statistics of the scan), ordered
  by \code{index1} and \code{index2}: the table \code{ldGenome} returns
  without \code{file}, value for value (without its attribute
  \code{skipped}, which the file does not keep). With \code{as = "sparse"}, a named
  list of sparse matrices (\code{dgCMatrix}), one per statistic, as
  \code{ldGenome(sparse = TRUE)} gives them: markers by markers, each pair
  at \code{[index1, index2]}, named by the markers.
}
\seealso{
  \code{\link{ldGenome}}, which writes the file.
}
\examples{
set.seed(1)
x <- matrix(sample(1:2, 2 * 40 * 30, replace = TRUE), 30)
chromosome <- rep(c("1", "2"), each = 20)
positions <- c(cumsum(sample(1:2000, 20)), cumsum(sample(1:2000, 20)))
file <- tempfile(fileext = ".ldbin")
ldGenome(x, chromosome, positions, maxDistance = 5000, windowSize = 10,
         statistics = c("r2", "dPrime"), file = file)
pairs <- readLdBinary(file)
head(pairs)
inMemory <- ldGenome(x, chromosome, positions, maxDistance = 5000,
                     windowSize = 10, statistics = c("r2", "dPrime"))
identical(pairs$dPrime, inMemory$dPrime)
readLdBinary(file, chromosome = "2", as = "sparse")$dPrime[21:25, 21:25]
}
\keyword{file}
