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
#' * `flexsurvreg` parametric fits of flexsurv, evaluated at `times` (by
#'   default a grid that reaches the usual quantiles: see "Regression
#'   models"), with flexsurv's confidence limits where asked for;
#' * `survreg` (and rms `psm`), rstpm2, `prodlim`, glmnet Cox, timereg `aalen`
#'   and `cox.aalen`, partykit survival tree and gbm Cox fits: see the section
#'   "Regression models";
#' * competing-risk and multi-state models: `CauseSpecificCox` and `FGR` fits
#'   of riskRegression, `cuminc` and `crr` of cmprsk, `probtrans` and `msfit`
#'   of mstate, and Fine-Gray fits of survival (`kind = "cif"`); see the
#'   section below;
#' * any other model for which riskRegression has a `predictRisk()` method,
#'   with `newdata` and `times`;
#' * a numeric matrix or a data frame of numbers, with `times` and `kind`.
#'
#' Model packages are used only through their own `predict()`, `survfit()` or
#' `summary()`, and only when a method needs them.
#'
#' Values must lie in `[0, 1]` (or be missing). A `survfit`'s values that lie
#' beyond by rounding alone, by at most `1e-12`, are put on the bound; other
#' values outside are refused.
#'
#' @section Subjects:
#' The curves of a model have one row per row of `newdata` (`data`, `newx`,
#' `cov1`), in its order and named by its row names, in every member of a
#' curve set (or, where each subject is a member, one member each). A subject
#' whose covariates that the model uses are missing (`NA`) gets a curve of
#' missing values where the model predicts nothing for it (its own package
#' drops such subjects or fails on them: `coxph`, `survreg`, glmnet,
#' timereg, ranger, prodlim, riskRegression's and cmprsk's models): on the
#' grid of the other subjects, or for a Cox model's subject without a
#' stratum of its own, on the grid of another subject. Models that predict
#' for missing covariates themselves (the surrogate splits of partykit trees,
#' the missing-value branches of gbm) keep their predictions. A `newdata` of
#' no rows gives curves of no rows (in every member), on the grid the model
#' has for any subject; a partykit tree, whose grid is that of the subjects'
#' nodes, on no times.
#'
#' ranger's predictions draw no random numbers, but its compiled code writes
#' R's generator state: `as_curves()` puts `.Random.seed` back as it was
#' (absent, invalid or locked).
#'
#' @section Methods:
#' Curves carry the interpolation method their model implies (the field
#' `method`), which every function on curves uses unless it is given another
#' one; [print()][lumevita_curves] and [summary()][lumevita_curves] show it.
#' * `"const_surv"`, the step function, for models whose curves are step
#'   functions: Kaplan-Meier, Cox (Breslow), Aalen-Johansen and the other
#'   `survfit`s, `coxph`, forests (ranger, randomForestSRC), `prodlim`,
#'   glmnet, timereg, partykit and gbm fits, and every model of cumulative
#'   incidence (`CauseSpecificCox`, `FGR`, `cuminc`, `crr`, `probtrans`,
#'   `msfit`), whose curves [cif_at()] evaluates as step functions. Another
#'   method there changes the model's answer.
#' * For curves sampled from a smooth parametric fit (`survreg`, `psm`,
#'   `flexsurvreg`, `stpm2`, `pstpm2`), the method that comes closest to the
#'   model between grid times: each method's curve through the grid's values
#'   is compared with the model's own survival at the middle of every
#'   interval (from 0 to the first time too), for the first 20 subjects, and
#'   the one with the smallest largest difference is kept (`"const_haz"` first
#'   among equals). On the default grid of a Weibull fit that is `"const_haz"`
#'   (exact for the exponential), of a log-normal or log-logistic one
#'   `"const_dens"`.
#' * Through riskRegression's `predictRisk()`, the same check on the
#'   model's own risks: `"const_surv"` for a Cox model at its event times.
#' * Curves from a matrix (and tidymodels' nested predictions) have none,
#'   unless it is given (`as_curves(values, times, method = "const_haz")`):
#'   the functions then need `method` as they do on a matrix, but
#'   [survival_at()], which takes `"const_surv"`.
#'
#' `as_curves(curves, method = )` gives curves (each member of a set) another
#' method. The method follows the curves through `[`, `rbind()` (curves of
#' different methods are refused, curves without one take that of the
#' others), [clamp_survival()], [conditional_curves()] (which gives its result
#' the method it was made with) and [as_long()] (the attribute `"method"`).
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
#' A stratum without any event (only censored subjects; for a state, no event
#' into it) keeps a single time point, its last one, where its curve still
#' holds the value it started from (survival 1, cumulative incidence 0 for a
#' state entered by no one): it stays flat under every method. With
#' `grid = "common"` that time point does not join the union of event times.
#'
#' @param x A fitted model, its predictions, or a numeric matrix or data frame
#'   of numbers with one row per subject and one column per time point. Values
#'   must lie in `[0, 1]` (or be missing): predictions that stray a little
#'   beyond go through [clamp_survival()] first.
#' @param ... Arguments of the methods. Unused arguments are refused.
#' @param times The time of each column of `x`, strictly increasing and not
#'   negative; for parametric fits and models that riskRegression predicts,
#'   the times at which to evaluate the fit (by default, for `survreg` and
#'   `flexsurvreg` fits a grid that reaches the usual quantiles, see
#'   "Regression models"; for other models their event times, where they can
#'   be found in the model).
#' @param method For a matrix, the interpolation method of the curves, or
#'   `NULL` (the default) for none; for curves, another method for them (see
#'   "Methods").
#' @param kind `"survival"` or `"cif"` (cumulative incidence). For a
#'   `survfit` or `coxph` of [survival::finegray()] data, `"cif"` gives
#'   `1 - surv`. For curves, which keep their kind, only their own kind may be
#'   given.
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
#'   (matrices like `values`) and their confidence `level` for curves that
#'   hold confidence limits, `n.risk` and `n.event` (matrices like `values`)
#'   for curves that hold the numbers at risk and of events of a `survfit`,
#'   `followup` (a time per subject) for curves that know the end of
#'   follow-up of their subjects, and `method` for curves whose model implies
#'   one; or a `lumevita_curve_set`.
#'   Rows are named by the rows of `newdata` or `data` (or the column names
#'   of a `survfit`'s `surv`, or the rows of the `newdata` a multi-state
#'   `survfit` keeps), by the stratum where a stratum has a single curve of no
#'   known subject, as Kaplan-Meier strata do, and otherwise by number. A
#'   `survfit` of a single subject does not hold its name: `as_curves()` of the
#'   `coxph` fit with `newdata` keeps it.
#'
#'   Curves given to `as_curves()` come back as they are.
#'
#' @examples
#' cv <- as_curves(rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8)), times = c(1, 2, 4))
#' cv
#' survival_at(cv, c(0.5, 3, 4), "const_haz")
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   lung <- survival::lung
#'   km <- survival::survfit(survival::Surv(time, status) ~ sex, data = lung)
#'   print(as_curves(km))                            # one curves object per stratum
#'   print(survival_at(as_curves(km, events_only = TRUE), c(180, 365), "const_dens"))
#'   fit <- survival::coxph(survival::Surv(time, status) ~ age + sex, data = lung)
#'   print(as_curves(fit, newdata = data.frame(age = c(50, 70), sex = 1:2)))
#' }
#' if (requireNamespace("cmprsk", quietly = TRUE)) {
#'   ci <- cmprsk::cuminc(c(2, 3, 3, 5, 8, 9), c(1, 2, 1, 0, 1, 2))
#'   print(cif_at(as_curves(ci), c(2.5, 6)))              # by group and cause
#'   print(cif_at(as_curves(ci, cause = 1), c(2.5, 6)))
#' }
#' @export
as_curves <- function(x, ...) UseMethod("as_curves")

#' @rdname as_curves
#' @export
as_curves.default <- function(x, times, kind = "survival", ..., origin = 0, lower = NULL, upper = NULL,
                              followup = NULL, method = NULL) {
  call <- called_as("as_curves", sys.call())
  if (is.object(x) && !is.matrix(x) && !is.data.frame(x)) {
    return(model_curves(x, times, if (!missing(kind)) kind, ..., call = call))
  }
  check_dots(..., call = call)
  values <- as_value_matrix(x, "x", call = call)
  if (missing(times)) stop_argument("`times` must be given: one time per column of `x`.", call)
  new_curves(values, times, check_choice(kind, curve_kinds, "kind", call), call, origin, lower, upper, followup,
             method)
}

#' @rdname as_curves
#' @export
as_curves.lumevita_curves <- function(x, ..., kind = NULL, method = NULL) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  check_curves(x, "x", call)
  own <- if (inherits(x, "lumevita_curve_set")) x[[1]]$kind else x$kind
  if (!is.null(kind) && !identical(check_choice(kind, curve_kinds, "kind", call), own)) {
    stop_argument(sprintf("`kind` must be the curves' own kind, \"%s\", not \"%s\".", own, kind), call)
  }
  if (is.null(method)) return(x)
  method <- check_curve_method(method, own, call)
  # the curves as they are, drawn by another method
  if (!inherits(x, "lumevita_curve_set")) return(remake_curves(x, call, method = method))
  for (k in seq_along(x)) x[[k]] <- remake_curves(x[[k]], call, method = method)
  x
}

#' @rdname as_curves
#' @export
as_curves.lumevita_curve_set <- as_curves.lumevita_curves

#' @rdname as_curves
#' @export
as_curves.survfit <- function(x, grid = "own", events_only = FALSE, kind = "survival", ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  kind <- check_choice(kind, curve_kinds, "kind", call)
  # the incidence 1 - S has the limits 1 - upper and 1 - lower
  if (kind == "cif") {
    flip <- function(limit) if (!is.null(limit)) 1 - limit
    return(survfit_curves(x, 1 - x$surv, x$n.event, kind, grid, events_only, call,
                          lower = flip(x$upper), upper = flip(x$lower)))
  }
  survfit_curves(x, x$surv, x$n.event, kind, grid, events_only, call, lower = x$lower, upper = x$upper)
}

#' @rdname as_curves
#' @export
as_curves.survfitms <- function(x, state = NULL, grid = "own", events_only = FALSE, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  multistate_curves(x, state, grid, events_only, call)
}

multistate_curves <- function(x, state, grid, events_only, call, subjects = NULL) {
  nstates <- length(x$states)
  p0 <- if (is.null(x$p0)) c(1, rep(0, nstates - 1)) else matrix(x$p0, ncol = nstates)
  wanted <- x$states[colSums(rbind(p0) > 0) == 0]
  if (!is.null(state)) wanted <- check_choice(state, wanted, "state", call)
  # pstate and n.event hold the states in their last dimension.
  pstate <- matrix(x$pstate, ncol = nstates)
  events <- matrix(x$n.event, ncol = nstates)
  limits <- lapply(list(x$lower, x$upper), survfit_limit, pstate)
  # where a probability is 0, so are its limits: survival before 3.8 gives
  # NA there (the log of 0), later versions 0
  limits <- lapply(limits, function(lim) {
    if (!is.null(lim)) lim[is.na(lim) & !is.na(pstate) & pstate == 0] <- 0
    lim
  })
  by_state <- lapply(wanted, function(s) {
    k <- match(s, x$states)
    survfit_curves(x, pstate[, k], events[, k], "cif", grid, events_only, call, subjects,
                   limits[[1]][, k], limits[[2]][, k])
  })
  names(by_state) <- wanted
  if (!is.null(state)) return(by_state[[1]])
  flat <- list()
  members <- NULL
  for (s in wanted) {
    member <- by_state[[s]]
    if (inherits(member, "lumevita_curve_set")) {
      for (stratum in names(member)) {
        label <- paste0(stratum, ", ", s)
        rn <- rownames(member[[stratum]]$values)
        rownames(member[[stratum]]$values)[rn == stratum] <- label
        flat[[label]] <- member[[stratum]]
        members <- rbind(members, data.frame(stratum = stratum, state = s, row.names = label, stringsAsFactors = FALSE))
      }
    } else {
      flat[[s]] <- member
    }
  }
  set <- new_curve_set(flat, if (length(flat) == length(wanted)) "state" else "set", call)
  # as_long() gives stratum and state columns of their own from these
  attr(set, "members") <- members
  set
}

#' @rdname as_curves
#' @export
as_curves.coxph <- function(x, newdata, grid = "own", events_only = FALSE, kind = "survival", ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  events_only <- check_flag(events_only, "events_only", call)
  kind <- check_choice(kind, curve_kinds, "kind", call)
  need_package("survival", call)
  # survfit()'s standard errors give the curves their limits
  if (missing(newdata)) return(cox_curves(survival::survfit(x), NULL, grid, events_only, kind, call))
  if (!is.data.frame(newdata) || (nrow(newdata) > 0 && all(complete_rows(newdata, formula_vars(x$terms))))) {
    # survfit() names its curves by newdata's rows only where there are several
    return(cox_curves(survival::survfit(x, newdata = newdata), rownames(newdata), grid, events_only, kind, call))
  }
  # survfit() drops the subjects with missing covariates (and fails on
  # missing strata, and on none at all): they are predicted for with the
  # values of another subject in their place, then given missing curves.
  ok <- complete_rows(newdata, formula_vars(x$terms))
  none <- nrow(newdata) == 0
  filled <- fill_covariates(newdata, x, call)
  fit <- blank_subjects(survival::survfit(x, newdata = filled), if (none) TRUE else !ok)
  cv <- cox_curves(fit, rownames(filled), grid, events_only, kind, call)
  if (!none) return(cv)
  # no subjects: the curves of the stand-in, without it
  if (!inherits(cv, "lumevita_curve_set")) return(cv[0, ])
  if (identical(names(cv), rownames(filled))) return(cv[[1]][0, ])
  as_set_of(lapply(cv, function(member) member[0, ]), cv)
}

cox_curves <- function(fit, subjects, grid, events_only, kind, call) {
  if (inherits(fit, "survfitms")) return(multistate_curves(fit, NULL, grid, events_only, call, subjects))
  if (kind == "cif") {
    flip <- function(limit) if (!is.null(limit)) 1 - limit
    return(survfit_curves(fit, 1 - fit$surv, fit$n.event, kind, grid, events_only, call, subjects,
                          flip(fit$upper), flip(fit$lower)))
  }
  survfit_curves(fit, fit$surv, fit$n.event, kind, grid, events_only, call, subjects, fit$lower, fit$upper)
}

# newdata with every missing covariate of the model replaced by the value of
# the first subject that has it (the model's own mean or first level where
# none has), and a row of such values where it has no rows. A stratum that
# no subject has is left out: every subject then has a curve in every
# stratum, all missing.
fill_covariates <- function(newdata, x, call) {
  if (nrow(newdata) == 0) {
    newdata <- newdata[NA_integer_, , drop = FALSE]
    rownames(newdata) <- "1"
  }
  strata <- survival::untangle.specials(x$terms, "strata")$vars
  strata <- unique(unlist(lapply(strata, function(v) all.vars(str2lang(v)))))
  unknown <- vapply(newdata, function(column) all(is.na(column)), NA)
  newdata <- newdata[, !(names(newdata) %in% strata & unknown), drop = FALSE]
  for (v in intersect(formula_vars(x$terms), names(newdata))) {
    column <- newdata[[v]]
    gaps <- is.na(column)
    if (!any(gaps)) next
    known <- column[!gaps]
    # the model's mean, named "age" (or "age_1:2" by transition in the
    # multi-state models of survival before 3.8)
    mean <- x$means[names(x$means) == v | startsWith(names(x$means), paste0(v, "_"))]
    stand_in <- if (length(known)) known[1]
                else if (length(mean)) unname(mean[[1]])
                else if (length(x$xlevels[[v]])) x$xlevels[[v]][1]
    if (is.null(stand_in)) {
      stop_argument(sprintf(paste("`newdata` must hold `%s` for at least one subject: the curves of the",
                                  "subjects that miss it are missing, on the grid of one that has it."), v), call)
    }
    column[gaps] <- stand_in
    newdata[[v]] <- column
  }
  newdata
}

# A survfit of a Cox model with the curves of the subjects `blank` (one flag
# per subject, or TRUE for all) missing: the columns of `surv` (the subject's
# block where each subject is a stratum of its own), the subjects of
# `pstate`.
blank_subjects <- function(fit, blank) {
  if (!any(blank)) return(fit)
  if (inherits(fit, "survfitms")) {
    for (part in intersect(c("pstate", "lower", "upper", "std.err"), names(fit))) {
      if (length(dim(fit[[part]])) == 3) fit[[part]][, blank, ] <- NA else fit[[part]][] <- NA
    }
    return(fit)
  }
  # the curves and their limits alike
  for (part in intersect(c("surv", "lower", "upper", "std.err", "cumhaz"), names(fit))) {
    if (is.matrix(fit[[part]])) {
      fit[[part]][, blank] <- NA
    } else if (length(blank) > 1) {
      stratum <- rep(seq_along(fit$strata), fit$strata)
      fit[[part]][blank[stratum]] <- NA
    } else {
      fit[[part]][] <- NA
    }
  }
  fit
}

#' @rdname as_curves
#' @export
as_curves.ranger <- function(x, data = NULL, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (!identical(x$treetype, "Survival")) {
    stop_argument(sprintf("`x` must be a survival forest, not a forest of type %s.",
                          toString(x$treetype)), call)
  }
  if (is.null(data)) return(forest_curves(x$survival, x$unique.death.times, NULL, call))
  need_package("ranger", call)
  times <- x$unique.death.times
  subjects <- rownames(data)
  # ranger refuses missing covariates: those subjects get missing curves
  ok <- complete_rows(data, x$forest$independent.variable.names)
  values <- matrix(NA_real_, length(ok), length(times))
  if (any(ok)) {
    # Predictions draw no random numbers, but predict() draws a seed from
    # R's generator unless it is given one (any seed: none is used), and its
    # compiled code reads and writes R's generator state all the same.
    pred <- keeping_seed(stats::predict(x, data = data[ok, , drop = FALSE], seed = 1L))
    values[ok, ] <- if (is.null(dim(pred$survival))) matrix(pred$survival, 1) else pred$survival
  }
  forest_curves(values, times, subjects, call)
}

#' @rdname as_curves
#' @export
as_curves.ranger.prediction <- function(x, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (is.null(x$survival)) stop_argument("`x` must be the prediction of a survival forest.", call)
  forest_curves(x$survival, x$unique.death.times, NULL, call)
}

#' @rdname as_curves
#' @export
as_curves.rfsrc <- function(x, newdata = NULL, ...) {
  call <- called_as("as_curves", sys.call())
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
as_curves.flexsurvreg <- function(x, times, newdata = NULL, limits = FALSE, B = 1000, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (!missing(times)) times <- evaluation_times(times, call)
  limits <- check_flag(limits, "limits", call)
  B <- check_count(B, "B", call)
  need_package("flexsurv", call)
  if (!is.null(newdata) && NROW(newdata) == 0) {
    if (missing(times)) times <- evaluation_times(call = call)
    return(new_curves(name_rows(matrix(numeric(0), 0, length(times)), newdata), times, "survival", call,
                      method = "const_haz"))
  }
  # One data frame per subject; without newdata, per covariate combination
  # (named by it) or at the covariates' means.
  column <- function(est, part) do.call(rbind, lapply(est, `[[`, part))
  if (missing(times)) {
    q <- summary(x, newdata = newdata, type = "quantile", quantiles = smooth_span, ci = FALSE)
    ends <- column(q, "est")
    times <- smooth_grid(ends[, 1], ends[, 2], call)
  }
  est <- summary(x, newdata = newdata, t = times, type = "survival", ci = limits, B = B)
  values <- column(est, "est")
  rownames(values) <- if (is.null(newdata)) names(est) else rownames(newdata)
  survival_of <- function(t, rows) {
    part <- if (is.null(newdata)) NULL else newdata[rows, , drop = FALSE]
    column(summary(x, newdata = part, t = t, type = "survival", ci = FALSE), "est")[if (is.null(part)) rows else TRUE, ,
                                                                                      drop = FALSE]
  }
  method <- closest_method(values, times, survival_of, call)
  if (!limits) return(new_curves(values, times, "survival", call, method = method))
  new_curves(values, times, "survival", call, lower = column(est, "lcl"), upper = column(est, "ucl"), method = method,
             level = 0.95)
}

# The times at which a model is evaluated: a grid of at least one time.
evaluation_times <- function(times, call) {
  if (missing(times)) stop_argument("`times` must be given: the times at which to evaluate the fit.", call)
  times <- check_grid_times(times, length(times), "times", call)
  if (!length(times)) stop_argument("`times` must hold at least one time at which to evaluate the fit.", call)
  times
}

stop_newdata <- function(call) {
  stop_argument("`newdata` is missing: give the subjects to predict for, as a data frame.", call)
}

# Rows named by the subjects' rows, where there are as many.
name_rows <- function(values, subjects) {
  values <- as.matrix(values)
  rn <- rownames(subjects)
  rownames(values) <- if (!is.null(rn) && length(rn) == nrow(values)) rn else NULL
  values
}

# `expr` evaluated with R's random number generator state (.Random.seed in
# the global environment) put back as it was, bit for bit: present or absent,
# valid or not, locked or not. For model code that writes the state without
# drawing from it; meanwhile the state is absent (a binding, locked or not, is
# removed, and made anew), so that an invalid one gives no warning.
keeping_seed <- function(expr) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  locked <- had && bindingIsLocked(".Random.seed", env)
  if (had) {
    seed <- get(".Random.seed", envir = env, inherits = FALSE)
    rm(".Random.seed", envir = env)
  }
  on.exit({
    if (had) {
      assign(".Random.seed", seed, envir = env)
      if (locked) lockBinding(".Random.seed", env)
    } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
      rm(".Random.seed", envir = env)
    }
  })
  expr
}

# The rows of `data` (a data frame or a matrix with column names) that hold
# every one of `vars` that it has: the subjects a model can predict for. The
# others get missing curves, as a subject whose covariates are missing has no
# prediction; `vars` NULL (not known) looks at every column.
complete_rows <- function(data, vars = NULL) {
  n <- NROW(data)
  columns <- if (is.null(vars)) colnames(data) else intersect(vars, colnames(data))
  if (!length(columns) || !(is.data.frame(data) || is.matrix(data))) return(rep(TRUE, n))
  stats::complete.cases(data[, columns, drop = FALSE])
}

# The variables of the right-hand side of a model's formula (a formula or
# terms object, or the call that made one), or NULL where it is none.
formula_vars <- function(f) {
  if (!(inherits(f, "formula") || (is.call(f) && identical(f[[1]], as.name("~"))))) return(NULL)
  rhs <- f[[length(f)]]
  all.vars(rhs)
}

# The rows predicted for the complete subjects `ok`, with missing rows for
# the others, in the order of the subjects.
spread_rows <- function(values, ok) {
  if (all(ok)) return(values)
  out <- matrix(NA_real_, length(ok), ncol(values))
  out[ok, ] <- values
  out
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
  new_curves(values, times, kind, call, method = "const_surv")
}

# A survfit's values run down its time points, strata one after the other, with
# a column per subject. The shape is never trusted: a survfit of as many
# subjects as time points has a square `surv`.
survfit_curves <- function(x, values, events, kind, grid, events_only, call, subjects = NULL,
                           lower = NULL, upper = NULL) {
  # the numbers at risk and of events of survival curves, one column per curve
  counts <- if (kind == "survival" && length(x$n.risk) %in% c(length(x$time), length(values)) &&
                length(x$n.event) %in% c(length(x$time), length(values))) {
    lapply(list(n.risk = x$n.risk, n.event = x$n.event), function(count) {
      matrix(as.double(count), nrow = length(x$time), ncol = length(values) %/% max(length(x$time), 1))
    })
  }
  nt <- length(x$time)
  if (nt == 0 || length(values) %% nt != 0) {
    stop_argument("`x` must hold a value for every time point of every curve.", call)
  }
  values <- matrix(as.double(values), nrow = nt)
  # Sums of many small steps can end a rounding error beyond the range: the
  # Aalen-Johansen incidence of a state everyone enters can reach 1 + 2e-15.
  values[values > 1 & values <= 1 + rounding_slack] <- 1
  values[values < 0 & values >= -rounding_slack] <- 0
  origin <- survfit_origin(x, values, kind, call)
  lower <- survfit_limit(lower, values)
  upper <- survfit_limit(upper, values)
  subjects <- subject_names(x, ncol(values), subjects)
  if (events_only) {
    if (is.null(events)) stop_argument("`events_only` needs event counts, which `x` does not hold.", call)
    events <- rowSums(matrix(events, nrow = nt)) > 0
  }
  strata <- if (is.null(x$strata)) c(all = nt) else x$strata
  first <- cumsum(strata) - strata
  eventless <- logical(length(strata))
  set <- lapply(seq_along(strata), function(k) {
    rows <- first[k] + seq_len(strata[k])
    if (events_only) {
      # A stratum without events keeps its last time point, where its curve
      # still holds its first value: flat under every method.
      eventless[k] <<- !any(events[rows])
      rows <- if (eventless[k]) rows[length(rows)] else rows[events[rows]]
    }
    # One curve per stratum, as Kaplan-Meier gives: the stratum is the subject.
    rn <- if (is.null(subjects) && ncol(values) == 1 && !is.null(x$strata)) names(strata)[k]
          else if (is.null(subjects)) as.character(seq_len(ncol(values))) else subjects
    v <- t(values[rows, , drop = FALSE])
    rownames(v) <- rn
    limit <- function(lim) if (!is.null(lim)) t(lim[rows, , drop = FALSE])
    # the stratum's follow-up ends at its last time, censorings included
    new_curves(v, x$time[rows], kind, call, origin, limit(lower), limit(upper), x$time[first[k] + strata[k]],
               "const_surv", if (!is.null(counts)) lapply(counts, limit), x$conf.int, drop_at_origin = TRUE)
  })
  if (is.null(x$strata)) return(set[[1]])
  set <- new_curve_set(stats::setNames(set, names(strata)), "stratum", call)
  if (grid != "common") return(set)
  # an eventless stratum's time point is not an event time of the union
  common_grid(set, call, if (all(eventless)) seq_along(set) else which(!eventless))
}

rounding_slack <- 1e-12

# The names of a survfit's curves: newdata's row names where the caller knows
# them (survfit() drops them for a single row), the column names of `surv`, the
# row names of the `newdata` a multi-state survfit keeps; NULL when unknown.
subject_names <- function(x, n, subjects) {
  for (known in list(subjects, colnames(x$surv), rownames(x$newdata))) {
    if (length(known) == n && !anyNA(known)) return(as.character(known))
  }
  NULL
}

# Every member as the step function it is on the union of the members' times,
# rows stacked.
common_grid <- function(set, call, members = seq_along(set)) {
  times <- sort(unique(unlist(lapply(set[members], `[[`, "times"))))
  step <- function(values, cv) {
    if (cv$kind == "cif") cif_values(values, cv$times, times, call)
    else survival_values(values, cv$times, times, "const_surv", call)
  }
  # the limits too, where every member has them; a curve missing everywhere
  # (a subject without its covariates) stays missing before its first time
  stacked <- lapply(c(values = "values", lower = "lower", upper = "upper"), function(part) {
    if (!all(vapply(set, function(cv) !is.null(cv[[part]]), logical(1)))) return(NULL)
    stack_rows(lapply(set, function(cv) {
      stepped <- step(cv[[part]], cv)
      if (length(cv$times)) stepped[rowSums(!is.na(cv[[part]])) == 0, ] <- NA
      stepped
    }), set)
  })
  followup <- if (!all(vapply(set, function(cv) is.null(cv$followup), NA))) {
    unlist(lapply(set, function(cv) if (is.null(cv$followup)) rep(NA_real_, nrow(cv$values)) else cv$followup),
           use.names = FALSE)
  }
  # the counts on the union: no events at the times a member gains, and
  # those at risk then the number at risk at its next own time (none after
  # its last)
  counts <- if (all(vapply(set, function(cv) !is.null(curve_counts(cv)), NA))) {
    parts <- lapply(set, function(cv) {
      own <- match(times, cv$times)
      nxt <- findInterval(times, cv$times, left.open = TRUE) + 1
      risk <- cbind(cv$n.risk, 0)[, pmin(nxt, length(cv$times) + 1), drop = FALSE]
      events <- cbind(cv$n.event, 0)[, ifelse(is.na(own), length(cv$times) + 1, own), drop = FALSE]
      list(n.risk = risk, n.event = events)
    })
    list(n.risk = do.call(rbind, lapply(parts, `[[`, "n.risk")), n.event = do.call(rbind, lapply(parts, `[[`, "n.event")))
  }
  methods <- unique(unlist(lapply(set, `[[`, "method")))
  new_curves(stacked$values, times, set[[1]]$kind, call, curve_origin(set[[1]]), stacked$lower, stacked$upper,
             followup, if (length(methods) == 1) methods, counts, set[[1]]$level, drop_at_origin = TRUE)
}


# Smooth models (parametric fits) are evaluated on a grid. By default it
# runs from the time at which the first subject's survival gets down to
# 1 - smooth_span[1] to that at which the last subject's gets down to
# 1 - smooth_span[2], in smooth_points times evenly spaced on the log scale:
# their survival from one to the next falls by about the same share
# wherever it is, and the usual quantiles lie within the grid.
smooth_span <- c(0.001, 0.999)
smooth_points <- 1000

smooth_grid <- function(first, last, call) {
  first <- suppressWarnings(min(first[is.finite(first) & first > 0]))
  last <- suppressWarnings(max(last[is.finite(last)]))
  if (!is.finite(first) || !is.finite(last) || !(last > first)) {
    stop_argument(paste("`times` must be given: the fit's survival does not get down to 0.001 for these subjects",
                        "(or there are none), so that no default grid reaches its quantiles."), call)
  }
  # six digits tell the times apart (each some 1% from the next) and name them shortly
  unique(signif(exp(seq(log(first), log(last), length.out = smooth_points)), 6))
}

# The method whose curve through a smooth model's values at `times` comes
# closest to the model between them: each method's curve, at the middle of
# each interval (from 0 to the first time too) for the first few subjects
# with values, against the model's own survival there, `survival_of(t, rows)`
# (a row per subject of `rows`); the smallest largest difference wins,
# const_haz first among equals.
closest_method <- function(values, times, survival_of, call, checked = 20) {
  rows <- utils::head(which(rowSums(is.finite(values)) > 0), checked)
  if (!length(rows) || !length(times)) return("const_haz")
  mid <- (c(0, times[-length(times)]) + times) / 2
  model <- survival_of(mid, rows)
  gaps <- vapply(c("const_haz", "const_dens", "const_surv"), function(m) {
    d <- abs(survival_values(values[rows, , drop = FALSE], times, mid, m, call) - model)
    if (all(is.na(d))) Inf else max(d, na.rm = TRUE)
  }, 0)
  names(gaps)[which.min(gaps)]
}
