# Adapters: curves from fitted models, one method of as_curves() per model
# class. Model packages are never imported: methods dispatch on the class and
# call the model's own predict(), survfit() or summary() only when needed.

grids <- c("own", "common")

#' Curves from a fitted model
#'
#' Turns a model's predictions into a `lumevita_curves` object: the predicted
#' curves as a matrix with one row per subject and one column per time point,
#' with their time grid and their kind. The functions of the package that take
#' curves ([survival_at()], [hazard_at()], [density_at()], [cif_at()],
#' [is_prob_matrix()], [clamp_survival()]) take such an object directly, and
#' [as_long()], `print()` and [plot()][plot.lumevita_curves] show it.
#'
#' Methods exist for
#' * `survfit` objects of the survival package: Kaplan-Meier curves and the
#'   predictions of a Cox model (`survfit(coxfit, newdata = ...)`, whose `surv`
#'   holds one column per subject). Multi-state fits (`Surv(time, event)` with
#'   a factor `event`) give the cumulative incidence (`pstate`) of each state
#'   other than the initial one, as curves of kind `"cif"`;
#' * `coxph` fits with `newdata`, through the survival package's `survfit()`;
#' * `ranger` survival forests (with `data`, their predictions for it;
#'   without, the forest's own `survival`) and their predictions;
#' * `rfsrc` survival forests of randomForestSRC (with `newdata`, their
#'   predictions for it; without, the forest's own `survival`) and their
#'   predictions; competing-risk forests give their `cif`, one curves object
#'   per event;
#' * `flexsurvreg` parametric fits of flexsurv, evaluated at `times`;
#' * a numeric matrix or a data frame of numbers, with `times` and `kind`.
#'
#' Model packages are used only through their own `predict()`, `survfit()` or
#' `summary()`, and only when a method needs them.
#'
#' @section Strata and states:
#' A stratified `survfit` gives a curve set (class `lumevita_curve_set`, a
#' named list of curves objects). With `grid = "own"` each stratum keeps its own
#' time points. With `grid = "common"` every stratum is put on the union of the
#' strata's time points as the step function it is, so that one curves object
#' holds all of them. The step function is exact under `"const_surv"`; under
#' `"const_dens"` and `"const_haz"` the time points a stratum gains from the
#' others are flat stretches of its curve, and these methods then interpolate
#' between the union's points, not between the stratum's own. Multi-state fits
#' give a curve set by state, or one curves object with `state = "name"`;
#' stratified ones with `grid = "own"`, a curve set by stratum and state
#' (`"sex=F, pcm"`).
#'
#' @section Events only:
#' A `survfit` holds a time point for every distinct time in the data,
#' censoring times included, where the curve does not move. Under
#' `"const_dens"` and `"const_haz"` such a point ends a flat stretch, on which
#' these methods see zero density and zero hazard, and starts a steeper one up
#' to the next event. `events_only = TRUE` keeps only the time points where an
#' event happened (for a state of a multi-state fit, an event into that state),
#' so that the curve is interpolated from event to event. Under `"const_surv"`
#' nothing changes. Forests' grids are made of event times already.
#'
#' @param x A fitted model, its predictions, or a numeric matrix or data frame
#'   of numbers with one row per subject and one column per time point.
#' @param ... Arguments of the methods. Unused arguments are refused.
#' @param times The time of each column of `x`, strictly increasing and not
#'   negative; for `flexsurvreg` fits, the times at which to evaluate the fit.
#' @param kind `"survival"` or `"cif"` (cumulative incidence).
#' @param grid `"own"` (each stratum on its own time points, a curve set) or
#'   `"common"` (all strata on the union of their time points).
#' @param events_only `TRUE` to keep only the time points where an event
#'   happened.
#' @param state For multi-state fits, the name of the state whose cumulative
#'   incidence is wanted, or `NULL` for all states but the initial one.
#' @param newdata,data Subjects to predict for, as the model's own
#'   `predict()` or `survfit()` takes them.
#'
#' @return A `lumevita_curves` object, a list of `values` (a double matrix,
#'   subjects by times, with row names and columns named by the times), `times`
#'   (strictly increasing, not negative), `kind` and `origin` (0, or the time
#'   survived by curves conditional on survival to it), with `lower` and `upper`
#'   (matrices like `values`) for curves that hold confidence limits; or a
#'   `lumevita_curve_set`.
#'   Rows are named by the rows of `newdata` or `data` (or the column names
#'   of a `survfit`'s `surv`), by the stratum where a stratum has a single
#'   curve, as Kaplan-Meier strata do, and otherwise by number.
#'
#' @examples
#' cv <- as_curves(rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8)), times = c(1, 2, 4))
#' cv
#' survival_at(cv, c(0.5, 3, 6), "const_haz")
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   lung <- survival::lung
#'   km <- survival::survfit(survival::Surv(time, status) ~ sex, data = lung)
#'   print(as_curves(km))                            # one curves object per stratum
#'   print(survival_at(as_curves(km, events_only = TRUE), c(180, 365), "const_dens"))
#'   fit <- survival::coxph(survival::Surv(time, status) ~ age + sex, data = lung)
#'   print(as_curves(fit, newdata = data.frame(age = c(50, 70), sex = 1:2)))
#' }
#' @export
as_curves <- function(x, ...) UseMethod("as_curves")

#' @rdname as_curves
#' @export
as_curves.default <- function(x, times, kind = "survival", ..., origin = 0, lower = NULL, upper = NULL) {
  call <- sys.call()
  check_dots(..., call = call)
  values <- as_value_matrix(x, "x", call = call)
  if (missing(times)) stop_argument("`times` must be given: one time per column of `x`.", call)
  new_curves(values, times, check_choice(kind, curve_kinds, "kind", call), call, origin, lower, upper)
}

#' @rdname as_curves
#' @export
as_curves.lumevita_curves <- function(x, ...) x

#' @rdname as_curves
#' @export
as_curves.lumevita_curve_set <- function(x, ...) x

#' @rdname as_curves
#' @export
as_curves.survfit <- function(x, grid = "own", events_only = FALSE, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  survfit_curves(x, x$surv, x$n.event, "survival", grid, events_only, call, x$lower, x$upper)
}

#' @rdname as_curves
#' @export
as_curves.survfitms <- function(x, state = NULL, grid = "own", events_only = FALSE, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  nstates <- length(x$states)
  p0 <- if (is.null(x$p0)) c(1, rep(0, nstates - 1)) else matrix(x$p0, ncol = nstates)
  wanted <- x$states[colSums(rbind(p0) > 0) == 0]
  if (!is.null(state)) wanted <- check_choice(state, wanted, "state", call)
  # pstate and n.event hold the states in their last dimension.
  pstate <- matrix(x$pstate, ncol = nstates)
  events <- matrix(x$n.event, ncol = nstates)
  limits <- lapply(list(x$lower, x$upper), survfit_limit, pstate)
  by_state <- lapply(wanted, function(s) {
    k <- match(s, x$states)
    survfit_curves(x, pstate[, k], events[, k], "cif", grid, events_only, call,
                   limits[[1]][, k], limits[[2]][, k])
  })
  names(by_state) <- wanted
  if (!is.null(state)) return(by_state[[1]])
  flat <- list()
  for (s in wanted) {
    member <- by_state[[s]]
    if (inherits(member, "lumevita_curve_set")) {
      for (stratum in names(member)) {
        label <- paste0(stratum, ", ", s)
        rn <- rownames(member[[stratum]]$values)
        rownames(member[[stratum]]$values)[rn == stratum] <- label
        flat[[label]] <- member[[stratum]]
      }
    } else {
      flat[[s]] <- member
    }
  }
  new_curve_set(flat, if (length(flat) == length(wanted)) "state" else "set", call)
}

#' @rdname as_curves
#' @export
as_curves.coxph <- function(x, newdata, grid = "own", events_only = FALSE, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  need_package("survival", call)
  fit <- if (missing(newdata)) survival::survfit(x, se.fit = FALSE)
         else survival::survfit(x, newdata = newdata, se.fit = FALSE)
  as_curves(fit, grid = grid, events_only = events_only)
}

#' @rdname as_curves
#' @export
as_curves.ranger <- function(x, data = NULL, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  if (!identical(x$treetype, "Survival")) {
    stop_argument(sprintf("`x` must be a survival forest, not a forest of type %s.",
                          toString(x$treetype)), call)
  }
  if (is.null(data)) return(forest_curves(x$survival, x$unique.death.times, NULL, call))
  need_package("ranger", call)
  pred <- stats::predict(x, data = data)
  forest_curves(pred$survival, pred$unique.death.times, rownames(data), call)
}

#' @rdname as_curves
#' @export
as_curves.ranger.prediction <- function(x, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  if (is.null(x$survival)) stop_argument("`x` must be the prediction of a survival forest.", call)
  forest_curves(x$survival, x$unique.death.times, NULL, call)
}

#' @rdname as_curves
#' @export
as_curves.rfsrc <- function(x, newdata = NULL, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  if (!is.null(newdata)) {
    need_package("randomForestSRC", call)
    x <- stats::predict(x, newdata = newdata)
  }
  subjects <- if (is.null(newdata)) NULL else rownames(newdata)
  if (identical(x$family, "surv-CR")) {
    # cif: subjects x times x events
    d <- dim(x$cif)
    events <- dimnames(x$cif)[[3]]
    if (is.null(events)) events <- paste0("event.", seq_len(d[3]))
    set <- lapply(seq_len(d[3]), function(j) {
      forest_curves(matrix(x$cif[, , j], d[1], d[2]), x$time.interest, subjects, call, "cif")
    })
    return(new_curve_set(stats::setNames(set, events), "event", call))
  }
  if (!identical(x$family, "surv")) {
    stop_argument(sprintf("`x` must be a survival forest, not a forest of family %s.",
                          toString(x$family)), call)
  }
  forest_curves(x$survival, x$time.interest, subjects, call)
}

#' @rdname as_curves
#' @export
as_curves.flexsurvreg <- function(x, times, newdata = NULL, ...) {
  call <- sys.call()
  check_dots(..., call = call)
  if (missing(times)) stop_argument("`times` must be given: the times at which to evaluate the fit.", call)
  times <- check_grid_times(times, length(times), call = call)
  need_package("flexsurv", call)
  # One data frame per subject; without newdata, per covariate combination
  # (named by it) or at the covariates' means.
  est <- summary(x, newdata = newdata, t = times, type = "survival", ci = FALSE)
  values <- do.call(rbind, lapply(est, `[[`, "est"))
  rownames(values) <- if (is.null(newdata)) names(est) else rownames(newdata)
  new_curves(values, times, "survival", call)
}

need_package <- function(pkg, call) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    stop_argument(sprintf("the package %s is needed to predict from this model.", pkg), call)
  }
}

forest_curves <- function(values, times, subjects, call, kind = "survival") {
  # ranger gives the curve of a single subject as a vector
  if (is.numeric(values) && is.null(dim(values))) values <- matrix(values, nrow = 1)
  values <- as_value_matrix(values, "survival", call = call)
  if (!is.null(subjects) && length(subjects) == nrow(values)) rownames(values) <- subjects
  new_curves(values, times, kind, call)
}

# A survfit's values run down its time points, strata one after the other, with
# a column per subject. The shape is never trusted: a survfit of as many
# subjects as time points has a square `surv`.
survfit_curves <- function(x, values, events, kind, grid, events_only, call, lower = NULL, upper = NULL) {
  nt <- length(x$time)
  if (nt == 0 || length(values) %% nt != 0) {
    stop_argument("`x` must hold a value for every time point of every curve.", call)
  }
  values <- matrix(as.double(values), nrow = nt)
  origin <- survfit_origin(x, values, kind, call)
  lower <- survfit_limit(lower, values)
  upper <- survfit_limit(upper, values)
  subjects <- if (ncol(values) > 1 && !is.null(colnames(x$surv))) colnames(x$surv)
              else as.character(seq_len(ncol(values)))
  if (events_only) {
    if (is.null(events)) stop_argument("`events_only` needs event counts, which `x` does not hold.", call)
    events <- rowSums(matrix(events, nrow = nt)) > 0
  }
  strata <- if (is.null(x$strata)) c(all = nt) else x$strata
  first <- cumsum(strata) - strata
  set <- lapply(seq_along(strata), function(k) {
    rows <- first[k] + seq_len(strata[k])
    if (events_only) rows <- rows[events[rows]]
    # One curve per stratum, as Kaplan-Meier gives: the stratum is the subject.
    rn <- if (ncol(values) == 1 && !is.null(x$strata)) names(strata)[k] else subjects
    v <- t(values[rows, , drop = FALSE])
    rownames(v) <- rn
    limit <- function(lim) if (!is.null(lim)) t(lim[rows, , drop = FALSE])
    new_curves(v, x$time[rows], kind, call, origin, limit(lower), limit(upper))
  })
  if (is.null(x$strata)) return(set[[1]])
  set <- new_curve_set(stats::setNames(set, names(strata)), "stratum", call)
  if (grid == "common") common_grid(set, call) else set
}

# Every member as the step function it is on the union of the members' times,
# rows stacked.
common_grid <- function(set, call) {
  times <- sort(unique(unlist(lapply(set, `[[`, "times"))))
  step <- function(values, cv) {
    if (cv$kind == "cif") cif_at.default(values, cv$times, times)
    else survival_at.default(values, cv$times, times, "const_surv")
  }
  # the limits too, where every member has them
  stacked <- lapply(c(values = "values", lower = "lower", upper = "upper"), function(part) {
    if (!all(vapply(set, function(cv) !is.null(cv[[part]]), logical(1)))) return(NULL)
    stack_rows(lapply(set, function(cv) step(cv[[part]], cv)), set)
  })
  new_curves(stacked$values, times, set[[1]]$kind, call, curve_origin(set[[1]]), stacked$lower, stacked$upper)
}

