# Adapters of competing-risk and multi-state models (riskRegression, cmprsk,
# mstate), the route through riskRegression's predictRisk() for other models,
# and the error for objects that nothing takes.

#' @section Competing risks and multi-state models:
#' Their curves are of kind `"cif"`: one curves object per cause (or state) in
#' a curve set, or one curves object when `cause` (or `state`) names one.
#' * `CauseSpecificCox` (`CSC()`) and `FGR` fits of riskRegression, with
#'   `newdata`: the cumulative incidence that its `predictRisk()` gives, at
#'   `times`; by default at the model's event times, where the curves jump, so
#'   that [cif_at()] gives `predictRisk()`'s values at any time up to the end
#'   of follow-up, the last time of the fit's data. Past it `predictRisk()` of
#'   a `CSC()` fit gives `NA`, and [cif_at()] the last value carried on, with
#'   a warning (see "End of follow-up"). The event times of a `CSC()` fit are
#'   those of all causes (every cause's incidence moves where the survival
#'   from all causes drops); those of an `FGR` fit, the event times of its
#'   cause, the only one it predicts.
#' * `cuminc` estimates of cmprsk: each curve of a group and cause (named
#'   `"group cause"`, as cmprsk names them) as one row, on its own time points:
#'   cmprsk's pairs of points at each jump become the value after the jump, and
#'   its leading time 0 is dropped where it holds 0. With `cause`, the curves
#'   of that cause, named by group. The last time point is the end of the
#'   group's follow-up, where cmprsk's own `timepoints()` stops (it gives `NA`
#'   past it; [cif_at()] the last value, with a warning).
#' * `crr` fits of cmprsk, with `cov1` (and `cov2`) as its `predict()` takes
#'   them: one row per row of `cov1`, at the fit's event times.
#' * `probtrans` objects of mstate (forward predictions): the probability of
#'   being in each state other than the starting one `from`, as curves of kind
#'   `"cif"` on probtrans' time points, which start at its prediction time,
#'   with the limits of mstate's `summary()` where probtrans() computed the
#'   variance (see "Confidence limits"). For
#'   an absorbing state this is its cumulative incidence; a transient state is
#'   entered and left, so that its probability may fall, and [is_prob_matrix()]
#'   says `FALSE`; [cif_at()] reads it as the step function it is all the same.
#'   `state = from` gives the probability of still being in the starting state
#'   as survival curves, where no path leads back into it.
#' * `msfit` objects of mstate (cumulative hazards of the transitions) through
#'   `mstate::probtrans(x, predt = 0)`, as above, with the variance where the
#'   `msfit` holds that of its cumulative hazards. Call `probtrans()` yourself
#'   for another prediction time.
#' * `coxph` fits to [survival::finegray()] data, and their `survfit`: their
#'   `surv` is one minus the cumulative incidence of the event that `finegray()`
#'   was given. Nothing in the fit tells so: `kind = "cif"` gives the
#'   cumulative incidence, `1 - surv`; the default reads `surv` as the survival
#'   of the subdistribution.
#'
#' Any other model for which riskRegression has a `predictRisk()` method becomes
#' curves through it, given `newdata`: survival curves `1 - risk`, or with
#' `cause`, the cumulative incidence of that cause. By default at the model's
#' event times, where it keeps the response it was fitted to (as its `y` or
#' `response`, or those of the fit it wraps, as riskRegression's `selectCox`
#' does): the times where a step model jumps, so that its curves are exact
#' between them; with `times` at those. The end of follow-up is the last
#' time of that response. Objects that no method takes get an error that
#' names their class.
#'
#' @param cause A cause of a competing-risk model, as the model names it
#'   (`"1"` or `1`), or `NULL` for all causes.
#' @param cov1,cov2 For `crr` fits, the covariates of the subjects, as
#'   cmprsk's `predict.crr()` takes them (one row per subject).
#' @param from For `probtrans` and `msfit` objects, the starting state (its
#'   name or number), or `NULL` for the first state.
#' @name as_curves
NULL

#' @rdname as_curves
#' @export
as_curves.CauseSpecificCox <- function(x, newdata, times, cause = NULL, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (missing(newdata)) stop_newdata(call)
  times <- if (missing(times)) x$eventTimes else evaluation_times(times, call)
  need_package("riskRegression", call)
  causes <- as.character(x$causes)
  one <- function(k) {
    risk <- riskRegression::predictRisk(x, newdata = own_copy(newdata), times = times, cause = k)
    risk_matrix_curves(risk, times, newdata, "cif", x, call, followup_of(x$response))
  }
  if (!is.null(cause)) return(one(check_cause(cause, causes, call)))
  new_curve_set(stats::setNames(lapply(causes, one), causes), "cause", call)
}

#' @rdname as_curves
#' @export
as_curves.FGR <- function(x, newdata, times, cause = NULL, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (missing(newdata)) stop_newdata(call)
  # predictRisk() of an FGR fit gives the incidence of the fit's own cause
  # whatever `cause` it is handed.
  if (!is.null(cause)) check_cause(cause, as.character(x$cause), call)
  times <- if (missing(times)) x$crrFit$uftime else evaluation_times(times, call)
  need_package("riskRegression", call)
  # predictRisk() of an FGR fit refuses subjects with missing covariates, and
  # a newdata of none: they are predicted for apart.
  ok <- complete_rows(newdata, formula_vars(x$terms))
  risk <- matrix(NA_real_, length(ok), length(times))
  if (any(ok)) {
    part <- riskRegression::predictRisk(x, newdata = own_copy(newdata[ok, , drop = FALSE]), times = times)
    risk <- if (is.matrix(part) && nrow(part) == sum(ok)) spread_rows(part, ok) else part
  }
  risk_matrix_curves(risk, times, newdata, "cif", x, call, followup_of(x$response))
}

#' @rdname as_curves
#' @export
as_curves.cuminc <- function(x, cause = NULL, grid = "own", ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  curves <- unclass(x)[names(x) != "Tests"]
  # cmprsk names each curve "group cause"; its tests, present with several
  # groups, name the causes.
  causes <- if (is.null(x$Tests)) unique(sub(".* ", "", names(curves))) else rownames(x$Tests)
  if (!is.null(cause)) {
    cause <- check_cause(cause, causes, call)
    suffix <- paste0(" ", cause)
    curves <- curves[endsWith(names(curves), suffix)]
    names(curves) <- substr(names(curves), 1, nchar(names(curves)) - nchar(suffix))
  }
  set <- Map(function(cv, name) {
    keep <- !duplicated(cv$time, fromLast = TRUE)
    time <- cv$time[keep]
    est <- cv$est[keep]
    if (length(time) > 1 && time[1] == 0 && est[1] == 0) {
      time <- time[-1]
      est <- est[-1]
    }
    # the group's follow-up ends at its last time point
    new_curves(matrix(est, 1, dimnames = list(name, NULL)), time, "cif", call, followup = time[length(time)],
               method = "const_surv")
  }, curves, names(curves))
  if (length(set) == 1 && !is.null(cause)) return(set[[1]])
  set <- new_curve_set(set, if (is.null(cause)) "group and cause" else "group", call)
  if (grid == "common") common_grid(set, call) else set
}

#' @rdname as_curves
#' @export
as_curves.crr <- function(x, cov1, cov2, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (missing(cov1)) {
    stop_argument("`cov1` is missing: give the covariates of the subjects, one row each, as predict.crr() takes them.", call)
  }
  if (length(x$tfs) > 1 && missing(cov2)) {
    stop_argument("`cov2` is missing: the fit has time-varying covariates; give their values, one row per subject, as predict.crr() takes them.", call)
  }
  if (is.null(x$bfitj)) stop_argument("`x` must be fitted with variance = TRUE: predict.crr() needs its baseline.", call)
  need_package("cmprsk", call)
  if (is.matrix(cov1) && nrow(cov1) == 0) {
    # no subjects: predict.crr() would count its rows from 1 to 0
    times <- unique(as.double(x$uftime))
    return(new_curves(name_rows(matrix(numeric(0), 0, length(times)), cov1), times, "cif", call,
                      method = "const_surv"))
  }
  pred <- if (missing(cov2)) stats::predict(x, cov1 = cov1) else stats::predict(x, cov1 = cov1, cov2 = cov2)
  pred <- unclass(pred)
  keep <- !duplicated(pred[, 1], fromLast = TRUE)
  values <- t(pred[keep, -1, drop = FALSE])
  new_curves(name_rows(values, cov1), pred[keep, 1], "cif", call, method = "const_surv")
}

#' @rdname as_curves
#' @export
as_curves.probtrans <- function(x, state = NULL, from = NULL, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  probtrans_curves(x, state, from, call)
}

#' @rdname as_curves
#' @export
as_curves.msfit <- function(x, state = NULL, from = NULL, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  need_package("mstate", call)
  # with the variance of the cumulative hazards, that of the probabilities
  probtrans_curves(mstate::probtrans(x, predt = 0, variance = !is.null(x$varHaz)), state, from, call)
}

# State occupation probabilities of a forward probtrans: x[[from]] holds the
# time and pstate1..pstateS, one row per time point.
probtrans_curves <- function(x, state, from, call) {
  if (!identical(x$direction, "forward")) {
    stop_argument(sprintf(paste0("`x` must be a forward prediction of probtrans(), not %s: ",
                                 "its probabilities are functions of the prediction time."),
                          describe(x$direction)), call)
  }
  trans <- x$trans
  states <- rownames(trans)
  if (is.null(states)) states <- as.character(seq_len(nrow(trans)))
  from <- if (is.null(from)) 1L else check_state(from, states, "from", call)
  pt <- x[[from]]
  keep <- !duplicated(pt$time, fromLast = TRUE)
  # mstate's standard errors, where probtrans() computed them, give the
  # limits its summary() gives (at its default level and scale)
  limits <- if (all(paste0("se", seq_along(states)) %in% names(pt))) {
    need_package("mstate", call)
    summary(x, from = from)[[from]]
  }
  one <- function(k, kind) {
    limit <- function(part) if (!is.null(limits)) matrix(limits[[paste0(part, k)]][keep], 1)
    new_curves(matrix(pt[[paste0("pstate", k)]][keep], 1), pt$time[keep], kind, call,
               lower = limit("lower"), upper = limit("upper"), followup = max(pt$time), method = "const_surv",
               level = if (!is.null(limits)) 0.95)
  }
  if (!is.null(state)) {
    k <- check_state(state, states, "state", call)
    if (k != from) return(one(k, "cif"))
    if (reenters(trans, from)) {
      stop_argument(sprintf(paste0("`state` \"%s\" is the starting state, which can be entered again: ",
                                   "its probability is no survival curve."), states[k]), call)
    }
    return(one(k, "survival"))
  }
  others <- seq_along(states)[-from]
  new_curve_set(stats::setNames(lapply(others, one, "cif"), states[others]), "state", call)
}

# Whether a path of transitions leads from `from` back to it.
reenters <- function(trans, from) {
  reached <- integer(0)
  frontier <- from
  while (length(frontier)) {
    nxt <- which(colSums(!is.na(trans[frontier, , drop = FALSE])) > 0)
    frontier <- setdiff(nxt, reached)
    reached <- c(reached, frontier)
  }
  from %in% reached
}


# The times a model is asked for: a grid of at least one time.
# A cause as the model names it; a number stands for its label.
check_cause <- function(cause, causes, call) {
  if ((is.numeric(cause) || is.factor(cause)) && length(cause) == 1 && !is.na(cause)) {
    cause <- as.character(cause)
  }
  check_choice(cause, causes, "cause", call)
}

# A state by name or by number.
check_state <- function(state, states, arg, call) {
  if (is.numeric(state) && length(state) == 1 && !is.na(state) && state %in% seq_along(states)) {
    return(as.integer(state))
  }
  match(check_choice(state, states, arg, call), states)
}

# riskRegression turns a data frame it is given into a data.table in place
# (data.table::setDT(), which changes the attributes of the very object, shared
# with the caller's): it gets a list of its own, the columns shared.
own_copy <- function(newdata) {
  if (!is.data.frame(newdata)) return(newdata)
  kept <- attributes(newdata)
  newdata <- unclass(newdata)
  attributes(newdata) <- kept
  newdata
}

# predictRisk() gives subjects by times; anything else is not curves.
risk_matrix_curves <- function(risk, times, newdata, kind, x, call, followup = NULL, method = "const_surv") {
  n <- NROW(newdata)
  if (!is.matrix(risk) || !is.numeric(risk) || nrow(risk) != n || ncol(risk) != length(times)) {
    stop_argument(sprintf(paste0("predictRisk() of riskRegression gave %s for a model of class %s, ",
                                 "not a matrix of %d subject%s by %d time%s: it does not predict curves."),
                          describe(risk), class(x)[1], n, if (n == 1) "" else "s",
                          length(times), if (length(times) == 1) "" else "s"), call)
  }
  values <- if (kind == "survival") 1 - risk else risk
  new_curves(name_rows(values, newdata), times, kind, call, followup = followup, method = method)
}

# Models that no method of as_curves() takes: through predictRisk() where
# riskRegression has a method for their class, otherwise an error. By
# default at the model's event times, where they can be found in it, the
# method the one that comes closest to the model between them.
model_curves <- function(x, times, kind, ..., newdata, cause = NULL, call) {
  if (!has_predict_risk(x)) stop_unknown_model(x, call)
  check_dots(..., call = call)
  if (!is.null(kind)) stop_argument("unused argument: `kind` (the kind follows `cause`).", call)
  if (missing(newdata)) stop_newdata(call)
  response <- model_response(x)
  if (missing(times)) {
    times <- event_times(response)
    if (is.null(times)) {
      stop_argument(paste("`times` must be given: the times at which to evaluate the fit, whose event times",
                          "cannot be found in it."), call)
    }
  } else {
    times <- evaluation_times(times, call)
  }
  risk_of <- function(t, rows = NULL) {
    nd <- own_copy(if (is.null(rows)) newdata else newdata[rows, , drop = FALSE])
    if (is.null(cause)) riskRegression::predictRisk(x, newdata = nd, times = t)
    else riskRegression::predictRisk(x, newdata = nd, times = t, cause = cause)
  }
  kind <- if (is.null(cause)) "survival" else "cif"
  risk <- risk_of(times)
  method <- "const_surv"
  if (kind == "survival" && is.matrix(risk) && is.numeric(risk) && identical(dim(risk), c(NROW(newdata), length(times)))) {
    method <- closest_method(1 - risk, times, function(t, rows) 1 - risk_of(t, rows), call)
  }
  risk_matrix_curves(risk, times, newdata, kind, x, call, followup_of(response), method)
}

# The response a model was fitted to, a Surv (or prodlim's Hist) object, where
# the model keeps it: as its `y` or `response`, or those of a model it
# wraps (riskRegression's selectCox keeps its fit); NULL otherwise.
model_response <- function(x) {
  is_response <- function(r) inherits(r, c("Surv", "Hist")) && is.matrix(r)
  for (holder in c(list(x), if (is.list(x)) unclass(x))) {
    if (!is.list(holder)) next
    for (field in c("y", "response")) {
      r <- tryCatch(holder[[field]], error = function(e) NULL)
      if (is_response(r)) return(r)
    }
  }
  NULL
}

# The distinct times of the events (of any cause) of a response, NULL where
# there are none.
event_times <- function(response) {
  if (is.null(response)) return(NULL)
  status <- intersect("status", colnames(response))
  end <- intersect(c("time", "stop"), colnames(response))
  if (!length(status) || !length(end)) return(NULL)
  times <- as.double(response[, end[1]])[as.double(response[, status]) != 0]
  times <- sort(unique(times[is.finite(times) & times >= 0]))
  if (length(times)) times
}

# riskRegression's methods for vectors, matrices and formulas are no models.
not_models <- c("default", "formula", "factor", "numeric", "double", "integer", "matrix",
                "array", "list", "data.frame", "character", "logical")

has_predict_risk <- function(x) {
  if (!requireNamespace("riskRegression", quietly = TRUE)) return(FALSE)
  ns <- asNamespace("riskRegression")
  any(vapply(setdiff(class(x), not_models), function(cl) {
    !is.null(utils::getS3method("predictRisk", cl, optional = TRUE, envir = ns))
  }, logical(1)))
}

stop_unknown_model <- function(x, call) {
  known <- sub("^as_curves[.]", "", as.character(utils::.S3methods("as_curves", envir = asNamespace("lumevita"))))
  known <- setdiff(known, c("default", "data.frame", "lumevita_curves", "lumevita_curve_set"))
  known <- known[order(tolower(known))]
  stop_argument(sprintf(paste0(
    "as_curves() takes no object of class %s. It takes fits of class %s; ",
    "models with a predictRisk() method of riskRegression, with `newdata` and `times`; ",
    "and predictions as a numeric matrix with their times: `as_curves(values, times = ...)`."),
    class(x)[1], paste(known, collapse = ", ")), call)
}
