# The end of follow-up: the last time at which the data behind curves were
# observed, one per subject (row). Curves carry it as `followup` where the
# model tells it; past it their values are the curves carried on by the
# method's rule, which the model itself did not estimate, as past the last
# grid time: the results that depend on the curves there are marked, with a
# warning.

#' @param followup For a matrix, the end of follow-up of the curves: the last
#'   time at which the data behind them were observed, a single number or one
#'   per subject (`NA` where it is not known), or `NULL` where none is known.
#' @section End of follow-up:
#' Curves know where the follow-up of the data behind them ended (the field
#' `followup`, one time per subject) where the model tells it: a `survfit`
#' (Kaplan-Meier, Cox, multi-state) and a `coxph` fit, each stratum's last
#' time; `CauseSpecificCox` and `FGR` fits, the last time of their data;
#' `cuminc`, each group's last time; `prodlim`, each stratum's last time;
#' `probtrans` and `msfit`, their last time point. Other models' curves (and
#' curves from a matrix, unless `followup` is given) know none.
#'
#' Past the end of follow-up there are no data: the values there are the
#' curves extrapolated by the rule of the method (see [lumevita-package];
#' cumulative incidence and `"const_surv"` carry the last value on), which
#' lumevita gives all the same, also where the model itself gives none
#' (riskRegression's `predictRisk()` of a `CSC()` fit gives `NA` past the last
#' time of its data, cmprsk's `timepoints()` past a group's): see
#' "Extrapolation".
#'
#' `followup` follows the subjects through `[`, `rbind()` (`NA` for curves
#' that know none), [clamp_survival()] and [conditional_curves()];
#' [as_long()] gives it as the attribute `"followup"`, a data frame of each
#' subject's end.
#'
#' @section Extrapolation:
#' Curves describe their model up to their last time point; past it every
#' method only carries the last interval on (see [lumevita-package]). Where
#' the curves know the end of follow-up of a subject, they describe it up to
#' that end at most; and a step model's curves drawn as the step function
#' they are (`"const_surv"`, their own method) describe it up to the end of
#' follow-up, later than their last time point where that is the last event
#' (`events_only`): the model is flat there too.
#'
#' Every answer of a function on curves that depends on the curves beyond
#' that says so: a value of [survival_at()], [hazard_at()], [density_at()] or
#' [cif_at()] at a time past it, a restricted mean ([restricted_mean()]) up to
#' a horizon past it (`Inf` included), and a quantile ([survival_quantile()],
#' [cif_quantile()]) that lies past it, `Inf` included (a curve that never gets
#' to the level within the curves). The result holds the attribute
#' `"extrapolated"`, the positions of those cells (a matrix of their rows and
#' columns, named by the subjects, as `which(arr.ind = TRUE)` gives them, so
#' that `result[attr(result, "extrapolated")]` gives their values; each matrix
#' of a result with limits holds its own), and the call warns once, with a
#' warning of class `lumevita_extrapolation_warning` that names the first
#' subject and cell, past the end of follow-up or past the last time point.
#' `options(lumevita.warn_extrapolation = FALSE)` turns the warning off (the
#' attribute stays), as do `suppressWarnings()` and a handler of that class.
#' Sampled times, draws of the whole curve, are not marked; nor are the
#' results of a matrix, which knows no more than its grid.
#'
#' A smooth model evaluated on a grid that ends before a quantile gives that
#' quantile from the last interval carried on, which is not the model's: a
#' Weibull fit's median on a grid of times up to 2500 days, where the median
#' lies at 3076, comes from the last interval's hazard, with the warning. Let
#' the grid reach past the quantiles wanted (the default grid of `survreg`
#' and `flexsurvreg` fits does, see "Regression models"), or evaluate the
#' model's own quantile.
#'
#' @rdname as_curves
#' @name as_curves
NULL

# Follow-up ends given to new_curves(): NULL, or one per row (a single number
# for all), not negative, NA where unknown.
check_followup <- function(followup, n, call) {
  if (is.null(followup)) return(NULL)
  if (is.logical(followup) && is.null(dim(followup)) && all(is.na(followup))) followup <- as.double(followup)
  if (!is.numeric(followup) || is.object(followup) || !is.null(dim(followup)) ||
      !(length(followup) %in% c(1, n)) || any(followup < 0, na.rm = TRUE)) {
    stop_argument(sprintf(paste("`followup` must be the end of follow-up of the curves, not negative (or NA):",
                                "a single time or one per subject (%d), not %s."), n, describe(followup)), call)
  }
  followup <- rep_len(as.double(followup), n)
  followup[is.nan(followup)] <- NA_real_
  followup
}

# What check_curves() asks of the follow-up of curves.
valid_followup <- function(x) {
  is.null(x$followup) || (is.double(x$followup) && is.null(dim(x$followup)) &&
                           length(x$followup) == nrow(x$values))
}

# The cells of a result of curves at `new_times` that lie past the end of
# follow-up of their subject: a logical matrix of subjects by new times,
# FALSE where the end is not known or the time is missing; of the subjects
# `rows` only, if given.
past_followup <- function(cv, new_times, rows = seq_len(nrow(cv$values))) {
  ends <- if (is.null(cv$followup)) rep(NA_real_, length(rows)) else cv$followup[rows]
  past <- outer(ends, new_times, `<`)
  past[is.na(past)] <- FALSE
  dim(past) <- c(length(rows), length(new_times))
  past
}

# How far curves describe their model, a time per subject, for a function
# that draws them under `method`: up to the end of follow-up where it is
# known and the step function of a step model is drawn (the grid of such a
# model holds its every event time, so that it is flat from its last grid
# time to the end of follow-up, as the model is); otherwise up to the last
# grid time (or the end of follow-up where it comes first). Beyond, the
# curves are carried on by the method's rule.
curve_reach <- function(cv, method) {
  n <- nrow(cv$values)
  m <- length(cv$times)
  last <- if (m) cv$times[m] else curve_origin(cv)
  ends <- if (is.null(cv$followup)) rep(NA_real_, n) else cv$followup
  step <- method == "const_surv" && (cv$kind == "cif" || identical(cv$method, "const_surv"))
  if (step) ifelse(is.na(ends), last, ends) else pmin(last, ends, na.rm = TRUE)
}

# Per row of a result of curves or of a curve set (its members' rows one under
# the other): the reach, the end of follow-up and the origin.
result_rows <- function(x, method) {
  members <- if (inherits(x, "lumevita_curve_set")) unclass(x) else list(x)
  parts <- lapply(members, function(cv) {
    n <- nrow(cv$values)
    list(reach = curve_reach(cv, curve_method(cv, method, NULL, "const_surv")),
         ends = if (is.null(cv$followup)) rep(NA_real_, n) else cv$followup,
         origin = rep(curve_origin(cv), n))
  })
  lapply(c(reach = "reach", ends = "ends", origin = "origin"), function(f) {
    unlist(lapply(parts, `[[`, f), use.names = FALSE)
  })
}

# Marks the cells of a result of curves that depend on the curves past their
# reach (curve_reach()): values and restricted means at times (`at`, the times
# or horizons asked for) past it, quantiles (`at` NULL: the cells hold times
# from the origin) that lie past it, Inf included. The result (each matrix of
# a result with limits) gets the attribute "extrapolated", the positions of
# those cells as `which(arr.ind = TRUE)` gives them (so that
# `result[attr(result, "extrapolated")]` gives their values), and the call
# warns once, with a warning of class `lumevita_extrapolation_warning` that
# names the first such cell, unless the option lumevita.warn_extrapolation
# is FALSE.
mark_extrapolated <- function(res, x, method, at, arg, call) {
  rows <- result_rows(x, method)
  if (is.null(at) && is.list(res) && !is.matrix(res)) {
    marked <- lapply(res, function(part) mark_cells(part, rows, NULL))
  } else if (is.list(res) && !is.matrix(res)) {
    cells <- past_cells(rows, at, res[[1]])
    marked <- lapply(res, function(part) mark_cells(part, rows, at, cells))
  } else {
    marked <- list(mark_cells(res, rows, at))
  }
  first <- NULL
  for (part in marked) if (!is.null(attr(part, "extrapolated"))) { first <- part; break }
  if (!is.null(first)) warn_extrapolated(first, rows, at, arg, call)
  if (is.list(res) && !is.matrix(res)) {
    for (k in seq_along(res)) attr(res[[k]], "extrapolated") <- attr(marked[[k]], "extrapolated")
    return(res)
  }
  marked[[1]]
}

# The cells of a result at `at` past the reach of their row: a logical
# matrix, or NULL where there are none (found by a cheap look first).
past_cells <- function(rows, at, res) {
  if (!length(at) || all(is.na(at)) || !any(rows$reach < max(at, na.rm = TRUE))) return(NULL)
  cells <- outer(rows$reach, at, `<`)
  cells[is.na(cells)] <- FALSE
  dim(cells) <- dim(res)
  cells
}

mark_cells <- function(part, rows, at, cells = past_cells(rows, at, part)) {
  if (is.null(at)) {
    cells <- part + rows$origin > rows$reach
    cells[is.na(cells)] <- FALSE
  }
  if (is.null(cells) || !any(cells)) return(part)
  dimnames(cells) <- dimnames(part)
  attr(part, "extrapolated") <- which(cells, arr.ind = TRUE)
  part
}

warn_extrapolated <- function(part, rows, at, arg, call) {
  if (isFALSE(getOption("lumevita.warn_extrapolation"))) return(invisible())
  where <- attr(part, "extrapolated")
  where <- where[order(where[, 1], where[, 2]), , drop = FALSE]
  i <- where[1, 1]
  j <- where[1, 2]
  time <- if (is.null(at)) part[i, j] + rows$origin[i] else at[j]
  follow <- !is.na(rows$ends[i]) && time > rows$ends[i]
  # the subjects, those past the end of follow-up where the first cell is
  counted <- if (follow) {
    t_cells <- if (is.null(at)) part[where] + rows$origin[where[, 1]] else at[where[, 2]]
    unique(where[t_cells > rows$ends[where[, 1]] & !is.na(rows$ends[where[, 1]]), 1])
  } else {
    unique(where[, 1])
  }
  subjects <- nrow(part)
  whom <- if (subjects == 1) "the subject" else if (length(counted) == subjects) sprintf("all %d subjects", subjects)
          else sprintf("%d of %d subjects", length(counted), subjects)
  name <- rownames(part)[i]
  end <- if (follow) sprintf("the end of \"%s\", %s", name, format(rows$ends[i], digits = 15))
         else sprintf("the last time point of \"%s\", %s", name, format(rows$reach[i], digits = 15))
  off <- "options(lumevita.warn_extrapolation = FALSE) turns this warning off."
  message <- if (is.null(at)) {
    sprintf(paste0("`probs` gives quantiles past the %s of %s: the quantile of \"%s\" for probs[%d] is %s, ",
                   "%safter %s. It comes from the curves carried on by the method's rule, which the model did ",
                   "not estimate (see ?as_curves); %s"),
            if (follow) "end of follow-up" else "last time point", whom, name, j, format(part[i, j], digits = 15),
            if (rows$origin[i] > 0) sprintf("at time %s, ", format(time, digits = 15)) else "", end, off)
  } else if (follow) {
    sprintf(paste0("`%s` reaches past the end of follow-up of %s: %s[%d] is %s, after %s. ",
                   "There the values carry the curves on by the method's rule, which the model did not estimate ",
                   "(see ?as_curves); %s"), arg, whom, arg, j, format(time, digits = 15), end, off)
  } else {
    sprintf(paste0("`%s` reaches past the last time point of %s: %s[%d] is %s, after %s. ",
                   "There the values carry the curves' last interval on by the method's rule, which the model ",
                   "did not give (see ?as_curves); %s"), arg, whom, arg, j, format(time, digits = 15), end, off)
  }
  warning(structure(class = c("lumevita_extrapolation_warning", "warning", "condition"),
                    list(message = message, call = call)))
}

# The last time of a model's data: the time (or stop) column of its response
# (a Surv or Hist object), or NULL where it has none.
followup_of <- function(response) {
  if (!is.matrix(response)) return(NULL)
  column <- intersect(c("time", "stop"), colnames(response))
  if (!length(column)) return(NULL)
  end <- suppressWarnings(max(as.double(response[, column[1]]), na.rm = TRUE))
  if (is.finite(end)) end
}

# The follow-up of each row of `as_long()` of curves or a curve set, the
# member's columns first; NULL where no curves know theirs.
followup_frame <- function(x, labels = NULL) {
  members <- if (inherits(x, "lumevita_curve_set")) unclass(x) else list(x)
  if (all(vapply(members, function(cv) is.null(cv$followup), NA))) return(NULL)
  parts <- lapply(seq_along(members), function(k) {
    cv <- members[[k]]
    n <- nrow(cv$values)
    part <- data.frame(subject = rownames(cv$values),
                       followup = if (is.null(cv$followup)) rep(NA_real_, n) else cv$followup,
                       stringsAsFactors = FALSE)
    if (!is.null(labels)) part <- cbind(labels[rep(k, n), , drop = FALSE], part)
    part
  })
  res <- do.call(rbind, parts)
  rownames(res) <- NULL
  res
}
