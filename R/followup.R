# The end of follow-up: the last time at which the data behind curves were
# observed, one per subject (row). Curves carry it as `followup` where the
# model tells it; past it their values are the curves carried on by the
# method's rule, which the model itself did not estimate, and the functions
# that evaluate curves at times asked for warn.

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
#' time of its data, cmprsk's `timepoints()` past a group's). [survival_at()],
#' [hazard_at()], [density_at()], [cif_at()] and [restricted_mean()] then
#' warn, with a warning of class `lumevita_extrapolation_warning` that names
#' the first subject and time: whenever a time asked for (a horizon for the
#' restricted mean, `Inf` included) lies past the end of follow-up of a
#' subject. `options(lumevita.warn_extrapolation = FALSE)` turns the warning
#' off, as do `suppressWarnings()` and a handler of that class. Quantiles and
#' sampled times that fall past the end of follow-up come from the same
#' extrapolated curves, without a warning.
#'
#' `followup` follows the subjects through `[`, `rbind()` (`NA` for curves
#' that know none), [clamp_survival()] and [conditional_curves()];
#' [as_long()] gives it as the attribute `"followup"`, a data frame of each
#' subject's end.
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

# The warning of the functions that evaluate curves at times asked for, where
# one lies past the end of follow-up of a subject: once per call, for curves
# and curve sets alike, naming the first such subject and time.
warn_past_followup <- function(x, new_times, arg, call) {
  if (isFALSE(getOption("lumevita.warn_extrapolation")) || !length(new_times) || all(is.na(new_times))) {
    return(invisible())
  }
  latest <- max(new_times, na.rm = TRUE)
  members <- if (inherits(x, "lumevita_curve_set")) unclass(x) else list(x)
  subjects <- 0
  past <- 0
  first <- NULL
  for (k in seq_along(members)) {
    cv <- members[[k]]
    subjects <- subjects + nrow(cv$values)
    if (is.null(cv$followup)) next
    # a cheap look first: the cells themselves only where some lie past
    rows <- which(cv$followup < latest)
    if (!length(rows)) next
    past <- past + length(rows)
    if (is.null(first)) {
      cells <- past_followup(cv, new_times, rows[1])
      name <- rownames(cv$values)[rows[1]]
      if (length(members) > 1 || inherits(x, "lumevita_curve_set")) {
        member <- names(members)[k]
        name <- if (identical(name, member)) member else paste0(member, ": ", name)
      }
      first <- list(name = name, at = which(cells[1, ])[1], end = cv$followup[rows[1]])
    }
  }
  if (is.null(first)) return(invisible())
  message <- sprintf(paste0(
    "`%s` reaches past the end of follow-up of %s: %s[%d] is %s, after the end of \"%s\", %s. ",
    "There the values carry the curves on by the method's rule, which the model did not estimate ",
    "(see ?as_curves); options(lumevita.warn_extrapolation = FALSE) turns this warning off."),
    arg, if (subjects == 1) "the subject" else if (past == subjects) sprintf("all %d subjects", subjects)
         else sprintf("%d of %d subjects", past, subjects),
    arg, first$at, format(new_times[first$at], digits = 15), first$name, format(first$end, digits = 15))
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
