# Curves and results as a long data frame.

#' Curves and results as a long data frame
#'
#' One row per subject and time point (or probability, horizon, draw), for
#' plotting with ggplot2 or working with dplyr.
#'
#' @section Curve sets:
#' The rows of a curve set start with the member's name in a column named as
#' the set was made: `stratum`, `state`, `event` or `set`. A multi-state fit
#' with strata gives two columns, `stratum` and `state`, in place of the names
#' `"sex=F, pcm"` that tell its members apart.
#'
#' @param x A result matrix of the package (columns named by their times,
#'   probabilities or horizons, as [survival_at()] and the other functions name
#'   them), a numeric matrix or data frame of numbers named likewise, a
#'   `lumevita_curves` object or a `lumevita_curve_set`.
#' @param key What the columns of a matrix hold, and so the name of the column
#'   that tells them apart: `"time"` (results of [survival_at()],
#'   [hazard_at()], [density_at()], [cif_at()]), `"probability"`
#'   ([survival_quantile()]), `"horizon"` ([restricted_mean()]) or `"draw"`
#'   ([sample_event_times()], whose columns are the draws `1, 2, ...`). By
#'   default the name of the matrix's column dimension where it is one of
#'   these (`names(dimnames(x))[2]`), and `"time"` otherwise.
#' @param origin Whether to add each curve's starting point at its origin
#'   (survival 1, cumulative incidence 0), time 0 or, for curves conditional
#'   on survival to a time, that time (see [conditional_curves()]), where the
#'   time points do not start there. For a matrix of values over time, `FALSE`
#'   or the value at time 0 to add (1 for survival, 0 for cumulative
#'   incidence): a matrix does not say what it holds.
#' @param ... Unused.
#' @return A data frame with the columns `subject` (the row names, or row
#'   numbers), `time` (numeric; `probability`, `horizon` or `draw` as `key`
#'   says) and `value`, subject by subject in row order and times in column
#'   order (the origin first). For a curve set, the columns that name the
#'   member come first. Curves that know the end of follow-up of their
#'   subjects (see [as_curves()]) give it as the attribute `"followup"`: a data
#'   frame of the member's columns, `subject` and `followup`, a row per
#'   subject. Curves that carry an interpolation method (all members of a set
#'   the same) give it as the attribute `"method"`. For a matrix the times are
#'   read back from the column
#'   names: the results of this package name their columns so that they read
#'   back exactly.
#' @examples
#' surv <- rbind(a = c(0.9, 0.7), b = c(0.8, 0.6))
#' s <- survival_at(surv, c(1, 2), c(0.5, 1.5), "const_dens")
#' as_long(s)
#' as_long(s, origin = 1)
#' as_long(survival_quantile(surv, c(1, 2), c(0.1, 0.25), "const_dens"), key = "probability")
#' as.data.frame(as_curves(surv, times = c(1, 2)))
#' as_long(as_curves(surv, times = c(1, 2)), origin = TRUE)
#' @export
as_long <- function(x, ...) UseMethod("as_long")

long_keys <- c("time", "probability", "horizon", "draw")
key_plurals <- c(time = "times", probability = "probabilities", horizon = "horizons")

#' @rdname as_long
#' @export
as_long.default <- function(x, key = NULL, origin = FALSE, ...) {
  call <- called_as("as_long", sys.call())
  check_dots(..., call = call)
  values <- as_value_matrix(x, "x", call = call)
  if (is.null(key)) {
    marked <- names(dimnames(values))[2]
    key <- if (!is.null(marked) && marked %in% long_keys) marked else "time"
  }
  key <- check_choice(key, long_keys, "key", call)
  if (!(identical(origin, FALSE) || (is.numeric(origin) && length(origin) == 1 && !is.na(origin)))) {
    stop_argument(sprintf(paste("`origin` must be FALSE or, for a matrix, the value at time 0 to add",
                                "(1 for survival, 0 for cumulative incidence), not %s."),
                          if (isTRUE(origin)) "TRUE" else describe(origin)), call)
  }
  if (!isFALSE(origin) && key != "time") {
    stop_argument(sprintf("`origin` adds a value at time 0: it needs `key = \"time\"`, not \"%s\".", key), call)
  }
  if (key == "draw") return(long_frame(values, seq_len(ncol(values)), key))
  at <- suppressWarnings(as.numeric(colnames(values)))
  if (ncol(values) > 0 && (length(at) != ncol(values) || anyNA(at))) {
    stop_argument(sprintf("`x` must have its columns named by their %s%s.", key_plurals[[key]],
                          if (key == "time") " (for sampled event times, give key = \"draw\")" else ""), call)
  }
  if (isFALSE(origin) || any(at == 0)) return(long_frame(values, at, key))
  long_frame(cbind(rep(origin, nrow(values)), values), c(0, at), key)
}

#' @rdname as_long
#' @export
as_long.lumevita_curves <- function(x, origin = FALSE, ...) {
  call <- called_as("as_long", sys.call())
  check_dots(..., call = call)
  long_curves(x, origin, call)
}

#' @rdname as_long
#' @export
as_long.lumevita_curve_set <- as_long.lumevita_curves

#' @rdname as_long
#' @param row.names,optional Unused, for the generic's sake.
#' @export
as.data.frame.lumevita_curves <- function(x, row.names = NULL, optional = FALSE, ...) {
  long_curves(x, FALSE, called_as("as.data.frame", sys.call()))
}

#' @rdname as_long
#' @export
as.data.frame.lumevita_curve_set <- as.data.frame.lumevita_curves

# Curves, or a curve set with the columns that name its members first.
long_curves <- function(x, origin, call) {
  check_curves(x, "x", call)
  origin <- check_flag(origin, "origin", call)
  if (!inherits(x, "lumevita_curve_set")) {
    res <- curve_frame(x, origin)
    attr(res, "followup") <- followup_frame(x)
    attr(res, "method") <- x$method
    return(res)
  }
  labels <- member_labels(x)
  parts <- lapply(seq_along(x), function(k) {
    part <- curve_frame(x[[k]], origin)
    cbind(labels[rep(k, nrow(part)), , drop = FALSE], part)
  })
  res <- do.call(rbind, parts)
  rownames(res) <- NULL
  attr(res, "followup") <- followup_frame(x, labels)
  methods <- unique(unlist(lapply(x, `[[`, "method")))
  if (length(methods) == 1 && all(vapply(x, function(cv) !is.null(cv$method), NA))) attr(res, "method") <- methods
  res
}

# The columns that name each member of a set: the labels the set carries
# (stratum and state of a stratified multi-state fit), where they cover its
# members, or else its names under the set's `by`.
member_labels <- function(x) {
  labels <- attr(x, "members")
  if (is.data.frame(labels) && ncol(labels) > 0 && all(names(x) %in% rownames(labels))) {
    labels <- labels[names(x), , drop = FALSE]
    rownames(labels) <- NULL
    return(labels)
  }
  stats::setNames(data.frame(names(x), stringsAsFactors = FALSE), attr(x, "by"))
}

# The curves' starting point is at their origin: time 0, or the time survived
# by conditional curves.
curve_frame <- function(cv, origin) {
  times <- cv$times
  from <- curve_origin(cv)
  if (!origin || (length(times) && times[1] == from)) return(long_frame(cv$values, times))
  start <- if (cv$kind == "cif") 0 else 1
  long_frame(cbind(rep(start, nrow(cv$values)), cv$values), c(from, times))
}

long_frame <- function(values, at, key = "time") {
  n <- nrow(values)
  m <- length(at)
  subjects <- if (is.null(rownames(values))) as.character(seq_len(n)) else rownames(values)
  stats::setNames(
    data.frame(rep(subjects, each = m), rep(at, times = n), as.vector(t(values)), stringsAsFactors = FALSE),
    c("subject", key, "value"))
}
