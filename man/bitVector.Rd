\name{bitVector}
\alias{bitVector}
\alias{length.bitVector}
\alias{print.bitVector}
\title{A Vector of Bits Held in Native Memory}
\description{
  \code{bitVector} creates a vector of \code{nbits * length} bits, all zero,
  that lives in the package's native memory and is reached through a handle
  (an external pointer). \code{length} returns its number of bits. The
  vector is freed when the garbage collector reclaims the handle.
}
\usage{
bitVector(nbits, length)

\method{length}{bitVector}(x)

\method{print}{bitVector}(x, \dots)
}
\arguments{
  \item{nbits}{a single non-negative whole number: bits per element.}
  \item{length}{a single non-negative whole number: the number of elements.}
  \item{x}{an object returned by \code{bitVector}.}
  \item{\dots}{ignored.}
}
\details{
  The product \code{nbits * length} must not exceed
  \code{.Machine$integer.max}.

  The native routines report what they do on R's console (so
  \code{capture.output} catches the lines): creating a vector prints its
  \code{nbits},
  \code{length}, size and address, asking for its length prints its address
  and size, and freeing it prints \samp{bv destructor}.

  A handle does not survive saving and restoring: a restored handle has lost
  its vector, and \code{length} on it raises an error.
}
\value{
  \code{bitVector} returns an object of class \code{"bitVector"}, an
  external pointer. \code{length} returns the number of bits as an integer.
  \code{print} returns \code{x} invisibly.
}
\examples{
x <- bitVector(3, 10)
length(x)
x
rm(x)
invisible(gc())
}
\keyword{classes}
