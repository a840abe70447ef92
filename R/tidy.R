# Curves and results as a long data frame.

#' Curves and results as a long data frame
#'
#' One row per subject and time point, for plotting with ggplot2 or working
#' with dplyr.
#'
#' @param x A result matrix of the package (columns named by their times, as
#'   [survival_at()] and the other functions name them), a numeric matrix or
#'   data frame of numbers whose column names are times, a `lumevita_curves`
#'   object or a `lumevita_curve_set`.
#' @param ... Unused.
#' @return A data frame with the columns `subject` (the row names, or row
#'   numbers), `time` (numeric) and `value`, subject by subject in row order and
#'   times in column order. For a curve set, a first column names the member:
#'   `stratum`, `state`, `event` or `set`, as the set was made. For a matrix the
#'   times are read back from the column names: the results of this package
#'   name their columns so that they read back exactly.
#' @examples
#' s <- survival_at(rbind(a = c(0.9, 0.7), b = c(0.8, 0.6)), c(1, 2), c(0.5, 1.5))
#' as_long(s)
#' as.data.frame(as_curves(s, times = c(0.5, 1.5)))
#' @export
as_long <- function(x, ...) UseMethod("as_long")

#' @rdname as_long
#' @export
as_long.default <- function(x, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  values <- as_value_matrix(x, "x", call = call)
  times <- suppressWarnings(as.numeric(colnames(values)))
  if (ncol(values) > 0 && (length(times) != ncol(values) || anyNA(times))) {
    stop_argument("`x` must have its columns named by their times.", call)
  }
  long_frame(values, times)
}

#' @rdname as_long
#' @export
as_long.lumevita_curves <- function(x, ...) {
  check_dots(..., call = sys.call())
  check_curves(x, "x", sys.call())
  long_frame(x$values, x$times)
}

#' @rdname as_long
#' @export
as_long.lumevita_curve_set <- function(x, ...) {
  check_dots(..., call = sys.call())
  check_curves(x, "x", sys.call())
  parts <- lapply(names(x), function(name) {
    part <- long_frame(x[[name]]$values, x[[name]]$times)
    cbind(stats::setNames(data.frame(rep(name, nrow(part))), attr(x, "by")), part)
  })
  res <- do.call(rbind, parts)
  rownames(res) <- NULL
  res
}

#' @rdname as_long
#' @param row.names,optional Unused, for the generic's sake.
#' @export
as.data.frame.lumevita_curves <- function(x, row.names = NULL, optional = FALSE, ...) as_long(x)

#' @rdname as_long
#' @export
as.data.frame.lumevita_curve_set <- function(x, row.names = NULL, optional = FALSE, ...) as_long(x)

long_frame <- function(values, times) {
  n <- nrow(values)
  m <- length(times)
  subjects <- if (is.null(rownames(values))) as.character(seq_len(n)) else rownames(values)
  data.frame(subject = rep(subjects, each = m), time = rep(as.double(times), times = n),
             value = as.vector(t(values)), stringsAsFactors = FALSE)
}
