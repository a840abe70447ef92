# tidymodels: the nested survival predictions of censored-regression models
# (a data frame whose list-column `.pred` holds, per subject, a data frame of
# `.eval_time` and `.pred_survival`), into curves and back. Neither parsnip
# nor yardstick is needed: the structure is plain data frames.

#' @rdname as_curves
#' @export
as_curves.data.frame <- function(x, ...) {
  if (!is.list(x[[".pred"]])) return(NextMethod())
  call <- called_as("as_curves", sys.call())
  nested_curves(x, ..., call = call)
}

# Nested predictions as curves; `origin` for the predictions of curves
# conditional on survival to a time, which the nested form does not hold.
nested_curves <- function(x, ..., origin = 0, call) {
  check_dots(..., call = call)
  pred <- x[[".pred"]]
  ok <- vapply(pred, function(p) is.data.frame(p) && all(c(".eval_time", ".pred_survival") %in% names(p)), NA)
  if (!all(ok)) {
    stop_argument(paste("`x` must hold survival predictions in `.pred`: a data frame per subject",
                        "with `.eval_time` and `.pred_survival`, as predict(type = \"survival\") gives."), call)
  }
  # no subjects: no evaluation times either
  times <- if (length(pred)) pred[[1]][[".eval_time"]] else numeric(0)
  same <- vapply(pred, function(p) identical(as.double(p[[".eval_time"]]), as.double(times)), NA)
  if (!all(same)) {
    stop_argument(sprintf("`x` must give every subject the same `.eval_time`; subject %d has others.",
                          which(!same)[1]), call)
  }
  values <- matrix(as.double(unlist(lapply(pred, `[[`, ".pred_survival"), use.names = FALSE)),
                   nrow = length(pred), ncol = length(times), byrow = TRUE)
  order <- order(times)
  rows <- if (.row_names_info(x) > 0) rownames(x)
  new_curves(`rownames<-`(values[, order, drop = FALSE], rows), times[order], "survival", call, origin)
}

#' Results as tidymodels' nested predictions
#'
#' Puts survival probabilities at evaluation times (a result of
#' [survival_at()], or curves) into the nested form that censored-regression
#' models of tidymodels predict: one row per subject whose list-column `.pred`
#' holds a data frame of `.eval_time` and `.pred_survival`. yardstick's
#' survival metrics then score lumevita's interpolated probabilities.
#'
#' yardstick's dynamic metrics also need the censoring weights that parsnip's
#' `augment()` adds at each evaluation time. Given `data` (the predictions the
#' curves came from), its `.pred` is replaced: where the evaluation times are
#' the same its weight columns are kept; otherwise they are dropped, and
#' `parsnip::.censoring_weights_graf(fit, data)` computes them anew.
#'
#' @param x A matrix of survival probabilities with its columns named by their
#'   times (as [survival_at()] gives), or survival curves made by
#'   [as_curves()].
#' Curves conditional on survival to a time (see [conditional_curves()]) are
#' refused: the nested form has no place for their origin, and read back they
#' would start at time 0. Their values at evaluation times,
#' `as_nested(survival_at(curves, times, method))`, are survival given
#' survival to the origin, in absolute time; [as_curves()] of the nested
#' predictions takes `origin` to read them back as such.
#'
#' @param data Optional: a data frame with one row per row of `x`, such as the
#'   result of `augment()`, whose `.pred` column is replaced.
#' @return `data` with its new `.pred`, or a data frame (a tibble when the
#'   tibble package is installed) with the single column `.pred`.
#' @examples
#' s <- survival_at(rbind(c(0.9, 0.7, 0.4)), c(1, 2, 4), c(1.5, 3), "const_haz")
#' nested <- as_nested(s)
#' nested$.pred[[1]]
#' as_curves(nested)
#' @export
as_nested <- function(x, data = NULL) {
  call <- sys.call()
  if (inherits(x, "lumevita_curves")) {
    check_curves(x, "x", call)
    if (curve_origin(x) > 0) {
      stop_argument(sprintf(paste0(
        "`x` must be curves from time 0, not conditional on survival to %s: nested predictions hold no origin. ",
        "as_nested(survival_at(x, times, method)) gives their values, which as_curves(nested, origin = %s) reads back."),
        format(curve_origin(x), digits = 15), format(curve_origin(x), digits = 15)), call)
    }
    values <- x$values
    times <- x$times
  } else {
    values <- as_value_matrix(x, "x", call = call)
    times <- suppressWarnings(as.numeric(colnames(values)))
    if (ncol(values) == 0 || length(times) != ncol(values) || anyNA(times)) {
      stop_argument("`x` must have its columns named by their times.", call)
    }
  }
  if (!is.null(data) && (!is.data.frame(data) || nrow(data) != nrow(values))) {
    stop_argument(sprintf("`data` must be a data frame with a row per row of `x` (%d), not %s.",
                          nrow(values), describe(data)), call)
  }
  tibble <- if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble else identity
  old <- if (!is.null(data)) data[[".pred"]]
  pred <- lapply(seq_len(nrow(values)), function(i) {
    p <- data.frame(.eval_time = times, .pred_survival = values[i, ], row.names = NULL)
    o <- old[[i]]
    if (is.data.frame(o) && identical(as.double(o[[".eval_time"]]), times)) {
      o[[".pred_survival"]] <- p[[".pred_survival"]]
      p <- o
    }
    tibble(p)
  })
  if (is.null(data)) return(tibble(structure(list(.pred = pred), class = "data.frame",
                                             row.names = .set_row_names(length(pred)))))
  data[[".pred"]] <- pred
  data
}
