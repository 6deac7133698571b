convertGenotypes <- function(x, levels, byrow = TRUE) {
    if (!is.character(x) || length(x) == 0L)
        stop("'x' must be a non-empty character vector")
    if (!is.character(levels) || length(levels) == 0L)
        stop("'levels' must be a non-empty character vector")
    if (!is.logical(byrow) || length(byrow) != 1L || is.na(byrow))
        stop("'byrow' must be TRUE or FALSE")
    .Call(C_convert2, x, levels, byrow)
}
