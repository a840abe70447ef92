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
#'   negative; for `flexsurvreg` fits and models that riskRegression
#'   predicts, the times at which to evaluate the fit.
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
#'   (matrices like `values`) for curves that hold confidence limits, and
#'   `followup` (a time per subject) for curves that know the end of
#'   follow-up of their subjects; or a `lumevita_curve_set`.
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
#' survival_at(cv, c(0.5, 3, 6), "const_haz")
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
                              followup = NULL) {
  call <- called_as("as_curves", sys.call())
  if (is.object(x) && !is.matrix(x) && !is.data.frame(x)) {
    return(model_curves(x, times, if (!missing(kind)) kind, ..., call = call))
  }
  check_dots(..., call = call)
  values <- as_value_matrix(x, "x", call = call)
  if (missing(times)) stop_argument("`times` must be given: one time per column of `x`.", call)
  new_curves(values, times, check_choice(kind, curve_kinds, "kind", call), call, origin, lower, upper, followup)
}

#' @rdname as_curves
#' @export
as_curves.lumevita_curves <- function(x, ..., kind = NULL) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  check_curves(x, "x", call)
  own <- if (inherits(x, "lumevita_curve_set")) x[[1]]$kind else x$kind
  if (!is.null(kind) && !identical(check_choice(kind, curve_kinds, "kind", call), own)) {
    stop_argument(sprintf("`kind` must be the curves' own kind, \"%s\", not \"%s\".", own, kind), call)
  }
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
  if (missing(newdata)) return(cox_curves(survival::survfit(x, se.fit = FALSE), NULL, grid, events_only, kind, call))
  if (!is.data.frame(newdata) || (nrow(newdata) > 0 && all(complete_rows(newdata, formula_vars(x$terms))))) {
    # survfit() names its curves by newdata's rows only where there are several
    return(cox_curves(survival::survfit(x, newdata = newdata, se.fit = FALSE), rownames(newdata), grid,
                      events_only, kind, call))
  }
  # survfit() drops the subjects with missing covariates (and fails on
  # missing strata, and on none at all): they are predicted for with the
  # values of another subject in their place, then given missing curves.
  ok <- complete_rows(newdata, formula_vars(x$terms))
  none <- nrow(newdata) == 0
  filled <- fill_covariates(newdata, x, call)
  fit <- blank_subjects(survival::survfit(x, newdata = filled, se.fit = FALSE), if (none) TRUE else !ok)
  cv <- cox_curves(fit, rownames(filled), grid, events_only, kind, call)
  if (!none) return(cv)
  # no subjects: the curves of the stand-in, without it
  if (!inherits(cv, "lumevita_curve_set")) return(cv[0, ])
  if (identical(names(cv), rownames(filled))) return(cv[[1]][0, ])
  as_set_of(lapply(cv, function(member) member[0, ]), cv)
}

cox_curves <- function(fit, subjects, grid, events_only, kind, call) {
  if (inherits(fit, "survfitms")) return(multistate_curves(fit, NULL, grid, events_only, call, subjects))
  values <- if (kind == "cif") 1 - fit$surv else fit$surv
  survfit_curves(fit, values, fit$n.event, kind, grid, events_only, call, subjects)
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
    if (length(dim(fit$pstate)) == 3) fit$pstate[, blank, ] <- NA else fit$pstate[] <- NA
    return(fit)
  }
  if (is.matrix(fit$surv)) {
    fit$surv[, blank] <- NA
  } else if (length(blank) > 1) {
    stratum <- rep(seq_along(fit$strata), fit$strata)
    fit$surv[blank[stratum]] <- NA
  } else {
    fit$surv[] <- NA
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
as_curves.flexsurvreg <- function(x, times, newdata = NULL, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  times <- evaluation_times(times, call)
  need_package("flexsurv", call)
  if (!is.null(newdata) && NROW(newdata) == 0) {
    return(new_curves(name_rows(matrix(numeric(0), 0, length(times)), newdata), times, "survival", call))
  }
  # One data frame per subject; without newdata, per covariate combination
  # (named by it) or at the covariates' means.
  est <- summary(x, newdata = newdata, t = times, type = "survival", ci = FALSE)
  values <- do.call(rbind, lapply(est, `[[`, "est"))
  rownames(values) <- if (is.null(newdata)) names(est) else rownames(newdata)
  new_curves(values, times, "survival", call)
}

# The times at which a model is evaluated: a grid of at least one time.
evaluation_times <- function(times, call) {
  if (missing(times)) stop_argument("`times` must be given: the times at which to evaluate the fit.", call)
  times <- check_grid_times(times, length(times), call = call)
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
  new_curves(values, times, kind, call)
}

# A survfit's values run down its time points, strata one after the other, with
# a column per subject. The shape is never trusted: a survfit of as many
# subjects as time points has a square `surv`.
survfit_curves <- function(x, values, events, kind, grid, events_only, call, subjects = NULL,
                           lower = NULL, upper = NULL) {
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
    new_curves(v, x$time[rows], kind, call, origin, limit(lower), limit(upper), x$time[first[k] + strata[k]])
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
  new_curves(stacked$values, times, set[[1]]$kind, call, curve_origin(set[[1]]), stacked$lower, stacked$upper,
             followup)
}

