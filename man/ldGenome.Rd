\name{ldGenome}
\alias{ldGenome}
\title{Linkage disequilibrium within a distance over whole chromosomes}
\description{
  Scan every pair of markers on the same chromosome whose positions lie at
  most \code{maxDistance} apart, as \code{\link{ldDist}} does, but window by
  window, so that memory grows with the window rather than with the square
  of the number of markers. The windows run as futures
  (\code{\link[future]{future}}): the plan set with
  \code{\link[future]{plan}} decides whether they run sequentially (the
  default), on the cores of this machine or on a cluster. The result is one
  long table with a row per pair, returned or written to a file as the
  windows finish.
}
\usage{
ldGenome(x, chromosome = markerChromosomes(x), positions = markerPositions(x),
         maxDistance, windowSize = 500L, lumpThreshold = 0, markerNames = NULL,
         sparse = FALSE, statistics = NULL, file = NULL, windowsPerFuture = NULL,
         jobMinutes = 5, threads = ldThreads(),
         minR2 = NULL, maxPValue = NULL, exact = NULL, confidence = FALSE,
         fit = c("maximum", "em"), minMaf = 0, dosage = NULL)
}
\arguments{
  \item{x}{the genotypes: a PLINK fileset from \code{\link{readPlink}}
    (kept in its two-bit form; with \code{load = FALSE} each window reads
    its SNPs from the \code{.bed} file, so a genome-wide panel is never in
    memory), a snpStats \code{SnpMatrix} (one byte per call), or anything
    \code{\link{ldDist}} accepts, such as an integer matrix of allele codes
    with one row per individual and two columns per marker (see
    \code{\link{asGenotypeMatrix}}).}
  \item{chromosome}{the chromosome of each marker (numbers, names or a
    factor, without \code{NA}); by default those of a \code{readPlink} or
    \code{readVcf} object. Pairs of markers on different chromosomes are
    never evaluated.}
  \item{positions}{one position per marker (whole numbers that fit a
    32-bit integer), in any order; by default those of a \code{readPlink}
    or \code{readVcf} object.}
  \item{maxDistance}{the largest position difference of a pair that is
    evaluated (a whole number, 0 or more); a pair exactly
    \code{maxDistance} apart is evaluated.}
  \item{windowSize}{the number of markers in the core of a window (a whole
    number, at least 1); see Details.}
  \item{lumpThreshold}{as for \code{\link{ldDist}}. Each marker is lumped
    from all individuals, independently of the other markers, so windows do
    not change the lumping.}
  \item{markerNames}{optional marker names; by default, as for
    \code{\link{ldDist}}, from the column names of \code{x} (the SNP names
    of a \code{SnpMatrix}).}
  \item{sparse}{\code{TRUE} to return, besides the table, one sparse matrix
    per statistic (needs the \pkg{Matrix} package). Not with \code{file}.}
  \item{statistics}{the statistics the table (and the file) holds, in the
    order given, named as for \code{\link{ldAll}} (where PLINK's
    \code{"r2"} and \code{"r"} stand for \code{"delta2"} and
    \code{"delta"}); by default (\code{NULL}) all twelve but the bounds of
    D' (\code{nTyped}: the individuals typed at both markers; \code{df}:
    the degrees of freedom of \code{chiSq}; \code{genotypeR} and
    \code{genotypeR2}: the genotype correlation of \code{\link{ldAll}}).
    Fewer columns
    make a smaller table or file, and without \code{chiSq}, \code{pValue}
    and \code{lod} the scan skips the test against linkage equilibrium
    (unless \code{maxPValue} needs it). Naming a bound of D' computes both,
    as \code{confidence = TRUE} does.}
  \item{file}{\code{NULL} to return the table, or the path of a file to
    write it to, as tab-separated text with a header line; gzip text for a
    name ending in \code{.gz} (as PLINK's \code{--r2 gz}), and binary
    records for one ending in \code{.ldbin}, which
    \code{\link{readLdBinary}} reads back (see Details). The rows are
    written as the windows finish, so neither the table nor the file's
    contents are ever held in memory; the file appears at \code{file} only
    when the whole table is written (see Details). Only a regular file is
    ever replaced: a path that names a directory, a FIFO, a device or a
    socket, a file you may not write, or the \code{.bed} that \code{x}
    reads is refused before the scan starts. A symbolic link is followed:
    the file it leads to is replaced (or made) and the link stays as it is.
    A file replaced keeps its mode and, where you may set them, its owner
    and group.}
  \item{windowsPerFuture}{with a plan other than sequential, how many
    consecutive windows one future evaluates (a whole number, at least 1); by
    default, on multisession and multicore plans, as many as keep a future's
    genotypes to about 8 million calls or codes while giving every worker at
    least one future, and on job plans (see \code{jobMinutes}) as many as
    make jobs of about equal work.}
  \item{jobMinutes}{on a plan whose futures are jobs (a batch scheduler
    through \pkg{future.batchtools}, \pkg{future.callr}, or a
    \code{cluster} plan), about how long one job should take on one thread,
    in minutes (a positive number; default 5): see Details. Ignored with
    \code{windowsPerFuture} and on other plans.}
  \item{minR2, maxPValue}{filters applied as the pairs are fitted, as for
    \code{\link{ldDist}}: with \code{minR2} only pairs with r-squared at
    least \code{minR2}, with \code{maxPValue} only pairs with a p-value at
    most \code{maxPValue} have a row in the table or the file. \code{NULL},
    the default, keeps every pair.}
  \item{threads}{on the sequential plan, the number of threads that scan
    the windows (a whole number from 1 to the limit that \code{\link{ldThreads}}
    states; by default
    \code{\link{ldThreads}()}). Futures use the threads of their node
    instead: \code{ldThreads()} there, divided between the workers of a
    cluster that share a node. The results do not depend on it.}
  \item{fit, exact, confidence}{as in \code{\link{ldDist}}: by default
    (\code{fit = "maximum"}) every pair is fitted at the maximum of its
    likelihood, and with \code{fit = "em"} by the EM with its stopping rule,
    whose estimates of pairs with a flat likelihood can be far from it (see
    Details of \code{\link{ldAll}}); \code{exact} is the name of earlier
    releases for the same choice (\code{TRUE} \code{"maximum"}, \code{FALSE}
    \code{"em"}); the table, and a file, hold the numbers of the fit asked
    for; \code{confidence =
    TRUE} adds the columns \code{dPrimeLower} and \code{dPrimeUpper} (the
    bounds of D') to \code{statistics}.}
  \item{minMaf}{as in \code{\link{ldAll}}: markers whose minor allele
    frequency is below this take no part, so the table holds none of their
    pairs. For a \code{.bed} file left on disk this loads its genotypes
    into memory.}
  \item{dosage}{as in \code{\link{ldAll}}: \code{TRUE} reads a numeric matrix
    or data frame of dosages, \code{FALSE} a matrix of allele codes without
    the check that stops dosages.}
}
\details{
  Within each chromosome the markers are sorted by position (ties keep
  their input order). The core of a window is a run of \code{windowSize}
  consecutive markers; the window adds every later marker within
  \code{maxDistance} of the core's last marker, so it holds every partner of
  a core marker. A pair is kept by the window whose core holds its marker
  with the smaller position, which is exactly one window. Each window is
  scanned with its markers in input order, by the distance scan of
  \code{ldDist}, so every pair meets the engine exactly as in one
  \code{ldDist} scan of all markers: the numbers are identical, not merely
  close.

  Each window is a unit of work for one thread: it lays out the genotypes
  of its markers and fits the pairs it keeps, 8 bytes per pair and 8 per
  statistic of the table (with \code{file}, the text of the pair's row,
  about 100 bytes with all nine) while the window waits to be written: with about 100 markers in 500 kb
  and the default core of 500 markers, a window holds about 600 markers and
  55,000 pairs, and a few windows per thread are in memory at a time. Only
  the pairs a window keeps are fitted; the markers past its core cost a
  window only their share of preparing the genotypes. With futures, this
  process holds \code{x}, the genotypes of the futures that are out (a few
  more than there are workers) and, without \code{file}, the table.

  With \code{file}, numbers are written in their shortest exact form (as
  \code{"0.1"} or \code{"0.3333333333333333"}), or with 17 significant
  digits where the shortest form lies so close to the middle between two
  doubles that a reader in extended precision could round it the other way
  (a few numbers in 1,000); \code{NA}, \code{NaN} and \code{Inf} are
  written as R writes them. So \code{read.delim(file)} gives the table's
  values to the last bit wherever R reads numbers in extended precision (as
  on x86-64). The text goes to a file without a name in the directory of
  \code{file}, which takes the name \code{file} in one rename once the whole
  table is written: a run that fails, is interrupted or is killed leaves no
  file at \code{file} (a file already there stays as it was), and two runs
  writing to one path each leave a whole file. Where the file system has no
  files without a name, a hidden file beside \code{file} takes its place
  and is removed on failure (a killed run leaves it). Marker and chromosome
  names with a tab, a newline or a carriage return are refused, as they
  would break the file's columns. On the sequential plan one thread writes
  the windows' rows straight into the file in window order; with futures,
  each run's text comes back to this process, which writes it in run order.
  Either way the file is the same, byte for byte, whatever the plan and the
  number of threads.

  A \code{.gz} file holds the same text compressed: each window's rows are
  compressed (zlib's fastest level) on the thread that fitted them, into a
  gzip member of their own, and the members, written one after the other in
  window order, make one gzip file that \code{gzfile()},
  \code{data.table::fread()}, \code{zcat} and \code{gzip -d} read back to
  exactly the bytes of the plain file. It takes about a third of the plain
  file's size (38 against 103 bytes per pair with \code{r2} and
  \code{dPrime}). Compressing costs about a thread-second per 90 MB of
  text: next to the fit of panels of thousands of individuals that is
  little, while on 1,000 individuals, where the scan writes text faster than
  zlib compresses it, the run takes up to twice as long.

  A \code{.ldbin} file holds the table as binary records that R reads
  without parsing any text: a header (the statistics, the chromosome names,
  each marker's chromosome and position, the marker names), then per window
  the pairs' marker indices as 4-byte integers and each statistic as a
  column of 8-byte doubles (4-byte integers for \code{n}, \code{nTyped} and
  \code{df}), \code{NA} kept. A pair takes 8 bytes plus 8 per real and 4
  per integer statistic: 24 bytes with \code{r2} and \code{dPrime}, less
  than a quarter of the text. \code{\link{readLdBinary}} gives the table
  (the same as the one \code{ldGenome} returns, to the bit) or the sparse
  matrices of \code{sparse = TRUE}, of all chromosomes or only some: the
  records of the others are skipped unread.

  On a plan whose futures are jobs of their own (\pkg{future.batchtools}'
  schedulers, Slurm, SGE, LSF, Torque, and its \code{batchtools_local};
  \pkg{future.callr}; a \code{cluster} plan, but not \code{multisession}),
  each job costs an R start-up, so the genome is cut into few jobs of about
  equal work: the work of a window is its pairs (and markers) times the
  individuals, and a job gets consecutive windows worth about
  \code{jobMinutes} minutes at about \eqn{10^9} of that work per second
  on one thread (a job on more threads finishes sooner); at least one job
  per worker where the plan knows its workers, at most one per window. A
  job reads the SNPs of its windows from the \code{.bed} of
  \code{readPlink(load = FALSE)} itself, so only the path and the marker
  numbers travel (the \code{.bed} must be on storage the nodes share);
  genotypes held in memory travel with the jobs, those of its markers only.
  A job runs on \code{\link{ldThreads}()} threads of its node, which
  honours the cores the scheduler gave it. \code{ldPrune} and
  \code{ldBlocks} run a few chromosomes per job on such plans.

  With \code{file} on such a plan each job writes its rows to a part file
  of its own in the hidden directory \code{.NAME.parts} beside the file
  (\code{NAME} the file's name), written as the file itself is (a killed
  job leaves no part), with a record of its size and of the job's input;
  once every job is done, the parts are joined in order into the file,
  which appears at once, and the directory is removed. When a job fails
  (or is killed by the scheduler), the others finish and their parts are
  kept, and \code{ldGenome} stops naming the directory: run the same call
  again to run only the jobs whose parts are missing (a message tells how
  many parts were kept). A part counts only for the same call: other
  arguments, genotypes, a changed \code{.bed} or another cut into jobs
  (another \code{jobMinutes}, or a plan with another number of workers)
  start afresh. Without \code{file} each job returns its rows, joined here
  in order; jobs of a scheduler get their input and return their rows
  through uncompressed files of a hidden directory in the working
  directory, which the nodes must share (as \pkg{future.batchtools}'
  registry, \code{.future}, needs), removed at the end.

  Ctrl-C (Esc in the R GUIs) stops the scan within a fraction of a second
  and leaves no thread, no memory and no file behind. A scan that has run
  for a second and a half (the option \code{Tavilor.progressDelay}, in
  seconds) and looks like needing at least as long again reports its
  progress with \pkg{progressr}, in steps of windows (at most 1,000 steps);
  a bar shows once progress handlers are enabled, for example with
  \code{progressr::handlers(global = TRUE)} or inside
  \code{progressr::with_progress()}. The scan never waits for the handlers:
  they hear of progress at most every half second (less often for handlers
  that take long, so that they take at most 2\% of the time) and at the end
  with the whole amount, so that the bar reaches its end.
}
\value{
  With \code{sparse = FALSE}, a data frame with one row per evaluated pair
  (pairs that the engine skips, as described for \code{\link{ldDist}}, have
  no row), ordered by \code{index1} and then \code{index2}: the same order
  and orientation as the upper triangle of \code{ldDist}. Columns:
  \code{chromosome}; \code{marker1}, \code{marker2} (names, or the marker
  numbers as text when there are none); \code{index1 < index2}, the places
  of the two markers in \code{x}; \code{position1}, \code{position2},
  \code{distance}; for a reader's object (\code{\link{readPlink}},
  \code{\link{readVcf}}), \code{alleles1} and \code{alleles2}, the
  alleles of both markers in code order (not written to \code{file});
  and the statistics \code{delta}, \code{delta2},
  \code{dPrime}, \code{d}, \code{chiSq}, \code{pValue}, \code{n},
  \code{lod}, \code{nTyped}, \code{df}, as described for \code{\link{ldAll}} (those
  chosen with \code{statistics}), and with \code{confidence = TRUE}
  \code{dPrimeLower} and \code{dPrimeUpper}, the bounds of D' described
  there (\code{NA} for pairs with a marker of more than two allele
  classes). Its attribute \code{"skipped"} counts the
  pairs within the distance without a row, by reason, as for
  \code{ldAll}.

  With \code{file}, the file's path, invisibly. The file holds the same
  columns and rows; its rows go window by window (by chromosome, in order
  of first appearance, then by position), which is the table's order when
  the markers of each chromosome come sorted by position.

  With \code{sparse = TRUE}, a list of that table (\code{pairs}) and one
  square \code{dgCMatrix} object per statistic, named after it, one row and
  column per marker in input order, that hold each pair in row
  \code{index1} and column \code{index2}. Cells of pairs that were not
  evaluated are not stored (they read as 0); an evaluated value of 0 is
  stored.
}
\seealso{
  \code{\link{ldDist}} for the scan of one window; \code{\link{readLdBinary}}
  for \code{.ldbin} files; \code{vignette("genome",
  package = "Tavilor")} for whole chromosomes on all cores and on a cluster.
}
\examples{
set.seed(1)
nMarker <- 60
x <- matrix(sample(1:2, 2 * nMarker * 40, replace = TRUE), 40)
chromosome <- rep(c("1", "2"), each = nMarker / 2)
positions <- c(cumsum(sample(1:2000, 30)), cumsum(sample(1:2000, 30)))
pairs <- ldGenome(x, chromosome, positions, maxDistance = 5000, windowSize = 10)
head(pairs)
nrow(pairs)

# r-squared and D' only, written to a file
file <- ldGenome(x, chromosome, positions, maxDistance = 5000, windowSize = 10,
                 statistics = c("delta2", "dPrime"), file = tempfile(fileext = ".tsv"))
head(read.delim(file))

\dontrun{
# on a cluster: runs of windows as futures, each on its node's cores
future::plan(future::cluster, workers = c("node1", "node2"))
progressr::with_progress(
  pairs <- ldGenome(x, chromosome, positions, maxDistance = 5000))
future::plan(future::sequential)

# on a Slurm cluster: jobs of about 10 minutes that read the .bed themselves
# (see vignette("genome") for the template)
x <- readPlink("/shared/panel", load = FALSE)
future::plan(future.batchtools::batchtools_slurm, template = "batchtools.slurm.tmpl",
             resources = list(ncpus = 8, memory = 4096, walltime = 3600))
ldGenome(x, maxDistance = 500000, file = "/shared/panel.ld", jobMinutes = 10)
# after a failed job, the same call again runs only the missing parts
future::plan(future::sequential)
}
}
