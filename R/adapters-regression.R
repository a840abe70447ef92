# Adapters of single-event regression models: parametric fits evaluated on the
# user's times, the others on their own time points. As in adapters.R, model
# packages are never imported: each method calls the model's own predict() or
# survfit() once need_package() has found it.

#' @section Regression models:
#' * `survreg` fits of the survival package, and `psm` fits of rms, are
#'   evaluated at `times` for the subjects of `newdata`: survival
#'   `1 - psurvreg(t, lp, scale, dist)`, with `lp` the model's own linear
#'   predictor and the scale of each subject's stratum. Without `times`, on
#'   a grid that reaches the usual quantiles: 1000 times evenly spaced on the
#'   log scale (to six digits) from the earliest subject's 0.001 quantile,
#'   where its survival is 0.999, to the latest subject's 0.999 quantile,
#'   where it is 0.001. `flexsurvreg` fits take the same default grid from
#'   flexsurv's own quantiles (`summary(type = "quantile")`); where a fit's
#'   survival never gets down to 0.001 (a cure model), `times` must be given.
#'   A grid of one's own should reach past the quantiles wanted, as
#'   `predict(fit, newdata, type = "quantile", p = 0.999)` gives them for
#'   `survreg`: past its last time the curves only carry the last interval
#'   on, and quantiles there are marked and warn (see "Extrapolation").
#'   The curves' method is the one closest to the model (see "Methods"). The distribution must
#'   be one of positive times (Weibull, exponential, Rayleigh, log-normal,
#'   log-logistic, or one of one's own with a transformation of time): the
#'   others (`"gaussian"`, `"logistic"`, `"extreme"`, `"t"`) put mass below
#'   time 0 and are refused.
#' * `stpm2` and `pstpm2` fits of rstpm2 are evaluated at `times`, values of
#'   the model's time variable, for the subjects of `newdata`, by their own
#'   `predict(type = "surv")`, with `limits = TRUE` its limits
#'   (`predict(se.fit = TRUE)`). Survival is 1 at time 0 by definition. There
#'   is no default grid: give `times` up to past the quantiles wanted.
#' * `prodlim` survival fits come on their own time points: each stratum
#'   (each row of the fit's covariate table) has its own, all the distinct
#'   times observed in it, and prodlim gives no survival past the last one.
#'   With `grid = "own"` each stratum keeps all of its points: the fit gives a
#'   curve set by stratum, or with `newdata` a curve set by subject (each on
#'   its stratum's points), or one curves object where the fit has no
#'   covariates. With `grid = "common"` every curve is on the union of the
#'   points of the strata at hand, cut at the earliest of their last times, so
#'   that every value is one that prodlim predicts; the strata that last longer
#'   lose their tail.
#' * `coxnet` fits of glmnet (`family = "cox"`) go through glmnet's
#'   `survfit()` at the penalty `s`, which needs the data of the fit
#'   (`x_train`, `y_train`) and the subjects' covariates `newx`. Fits with
#'   weights, offsets or strata are refused: give their own
#'   `survival::survfit(fit, ...)` to `as_curves()`.
#' * `aalen` and `cox.aalen` fits of timereg come on the fit's own time points
#'   for the subjects of `newdata`, as their `predict()` gives `S0`. An additive
#'   hazard model does not keep survival within `[0, 1]`: curves that leave it
#'   are refused unless `clamp = TRUE`, which clamps them by [clamp_survival()]
#'   (with its warning when a value lies beyond its tolerance). The curves may
#'   also rise where the model's cumulative hazard falls; clamping does not
#'   change that.
#' * partykit trees of a survival response (class `constparty`, as `ctree()`
#'   fits `Surv(time, status) ~ ...`) give the Kaplan-Meier curve of each
#'   subject's terminal node, as their `predict(type = "prob")`, all put on the
#'   union of the nodes' time points as the step functions they are (exact
#'   under `"const_surv"`). Without `newdata`, the curves of the learning
#'   sample.
#' * gbm models of `distribution = "coxph"` give
#'   `exp(-exp(f) * H0(t))`, with `f` the model's prediction for `newdata` with
#'   `n.trees` trees and `H0` gbm's `basehaz.gbm()`, the Breslow cumulative
#'   hazard of the training data (whose covariates `x_train` and response
#'   `y_train` gbm does not keep), at the training data's event times, which
#'   make the grid.
#' @param newx For `coxnet` fits, the covariate matrix of the subjects to
#'   predict for.
#' @param s For `coxnet` fits, the penalty (lambda) at which to predict: a
#'   single number.
#' @param x_train,y_train For `coxnet` and `gbm` fits, the covariates (a matrix
#'   for glmnet, a data frame for gbm) and the response (a `Surv` object, or a
#'   matrix of times, or start and stop times, and statuses) that the model was
#'   fitted to. A matrix is read as [survival::Surv()] reads the same columns:
#'   statuses 0 and 1 (1 the event, `TRUE` and `FALSE` alike) or 1 and 2 (2
#'   the event, as in survival's `lung`); any other status is refused.
#' @param n.trees For `gbm` fits, the number of trees to predict with.
#' @param clamp For timereg fits, `TRUE` to clamp survival into `[0, 1]`.
#' @param limits For `flexsurvreg` and `stpm2` fits, `TRUE` to keep the
#'   confidence limits their package computes (see "Confidence limits").
#' @param B For `flexsurvreg` fits with `limits = TRUE`, the number of
#'   simulated parameter draws behind the limits, as flexsurv's `summary()`
#'   takes it.
#' @rdname as_curves
#' @export
as_curves.survreg <- function(x, times, newdata, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (!missing(times)) times <- evaluation_times(times, call)
  if (missing(newdata)) stop_newdata(call)
  need_package("survival", call)
  if (inherits(x, "psm")) need_package("rms", call)
  dist <- if (is.character(x$dist)) survival::survreg.distributions[[x$dist]] else x$dist
  if (is.null(dist$trans)) {
    stop_argument(sprintf("`x` must be fitted with a distribution of positive times, not \"%s\".",
                          if (is.character(x$dist)) x$dist else toString(dist$name)), call)
  }
  base <- if (is.null(dist$dist)) dist else survival::survreg.distributions[[dist$dist]]
  n <- NROW(newdata)
  if (n > 0) {
    lp <- as.vector(stats::predict(x, newdata = newdata, type = "lp"))
    scale <- survreg_scale(x, newdata, length(lp))
  }
  # The second column of the distribution is the upper tail 1 - F, computed
  # as such: no cancellation in 1 - F where survival is small.
  survival_of <- function(t, rows = seq_len(n)) {
    if (n == 0) return(matrix(NA_real_, 0, length(t)))
    z <- (matrix(dist$trans(t), length(lp), length(t), byrow = TRUE) - lp) / scale
    matrix(base$density(as.vector(z), x$parms)[, 2], length(lp))[rows, , drop = FALSE]
  }
  if (missing(times)) {
    times <- smooth_grid(if (n > 0) dist$itrans(lp + scale * base$quantile(smooth_span[1], x$parms)),
                         if (n > 0) dist$itrans(lp + scale * base$quantile(smooth_span[2], x$parms)), call)
  }
  values <- survival_of(times)
  new_curves(name_rows(values, newdata), times, "survival", call,
             method = closest_method(values, times, survival_of, call))
}

# The scale of each subject: a stratified survreg has one per stratum, named
# by the stratum's label as the fit's own predict() matches them.
survreg_scale <- function(x, newdata, n) {
  if (length(x$scale) <= 1) return(rep(x$scale, n))
  vars <- survival::untangle.specials(x$terms, "strata", 1)$vars
  frame <- stats::model.frame(stats::delete.response(x$terms), newdata,
                              na.action = stats::na.pass, xlev = x$xlevels)
  stratum <- if (length(vars) == 1) frame[[vars]] else survival::strata(frame[, vars], shortlabel = TRUE)
  unname(x$scale[match(as.character(stratum), names(x$scale))])
}

#' @rdname as_curves
#' @export
as_curves.stpm2 <- function(x, times, newdata, limits = FALSE, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  times <- evaluation_times(times, call)
  if (missing(newdata)) stop_newdata(call)
  limits <- check_flag(limits, "limits", call)
  need_package("rstpm2", call)
  est <- stpm2_survival(x, newdata, times, limits)
  survival_of <- function(t, rows) stpm2_survival(x, newdata[rows, , drop = FALSE], t)$values
  method <- closest_method(est$values, times, survival_of, call)
  if (!limits) return(new_curves(name_rows(est$values, newdata), times, "survival", call, method = method))
  new_curves(name_rows(est$values, newdata), times, "survival", call, lower = est$lower, upper = est$upper,
             method = method, level = 0.95)
}

# The survival of the subjects of `newdata` at `times` by rstpm2's predict(),
# with its confidence limits (`se.fit = TRUE`) where asked for.
stpm2_survival <- function(x, newdata, times, limits = FALSE) {
  n <- nrow(newdata)
  values <- matrix(1, n, length(times))
  lower <- upper <- if (limits) values
  later <- times > 0
  if (n > 0 && any(later)) {
    # One row per subject and time: the time varies slowest, as the matrix
    # is filled column by column.
    long <- newdata[rep(seq_len(n), sum(later)), , drop = FALSE]
    long[[x@timeVar]] <- rep(times[later], each = n)
    # predict() of rstpm2 is an S4 generic, which stats::predict() does not reach.
    if (limits) {
      pred <- rstpm2::predict(x, newdata = long, type = "surv", se.fit = TRUE)
      values[, later] <- pred$Estimate
      lower[, later] <- pred$lower
      upper[, later] <- pred$upper
    } else {
      values[, later] <- rstpm2::predict(x, newdata = long, type = "surv")
    }
  }
  # a subject with missing covariates: missing at time 0 too
  missing <- !complete_rows(newdata, setdiff(formula_vars(x@call$formula), x@timeVar))
  values[missing, ] <- NA
  if (limits) lower[missing, ] <- upper[missing, ] <- NA
  list(values = values, lower = lower, upper = upper)
}

#' @rdname as_curves
#' @export
as_curves.pstpm2 <- as_curves.stpm2

#' @rdname as_curves
#' @export
as_curves.prodlim <- function(x, newdata = NULL, grid = "own", ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  grid <- check_choice(grid, grids, "grid", call)
  if (!identical(x$model, "survival")) {
    stop_argument(sprintf("`x` must be a survival fit, not a fit of model %s.", describe(x$model)), call)
  }
  need_package("prodlim", call)
  covariates <- !is.null(x$X)
  # The stratum of each curve, as prodlim's own predict() finds it, and the
  # curve's name.
  if (is.null(newdata)) {
    strata <- seq_along(x$first.strata)
    labels <- if (covariates) stats::predict(x, times = 0, newdata = x$X, type = "list")$names.strata else "1"
  } else {
    n <- nrow(newdata)
    # prodlim finds no stratum for missing covariates: those subjects get
    # missing curves
    ok <- complete_rows(newdata, if (covariates) formula_vars(x$formula) else character(0))
    strata <- rep(if (covariates) NA_integer_ else 1L, n)
    if (covariates && any(ok)) {
      strata[ok] <- stats::predict(x, times = 0, newdata = newdata[ok, , drop = FALSE], type = "list")$indices$strata
    }
    labels <- if (is.null(rownames(newdata))) as.character(seq_len(n)) else rownames(newdata)
  }
  own <- lapply(seq_along(x$first.strata), function(k) x$first.strata[k] - 1L + seq_len(x$size.strata[k]))
  ends <- vapply(own, function(rows) x$time[max(rows)], 0)
  curve <- function(k, rows) matrix(x$surv[own[[k]]], length(rows), x$size.strata[k], byrow = TRUE,
                                    dimnames = list(labels[rows], NULL))
  if (grid == "common" || !covariates || length(strata) == 0) {
    used <- sort(unique(strata[!is.na(strata)]))
    # none at hand (no subjects, or none with its covariates): all of them
    at_hand <- if (length(used)) used else seq_along(own)
    times <- sort(unique(x$time[unlist(own[at_hand])]))
    times <- times[times <= min(ends[at_hand])]
    values <- matrix(NA_real_, length(strata), length(times), dimnames = list(labels, NULL))
    for (k in used) {
      rows <- which(strata == k)
      values[rows, ] <- survival_values(curve(k, rows), x$time[own[[k]]], times, "const_surv", call)
    }
    return(new_curves(values, times, "survival", call, followup = ends[strata], method = "const_surv"))
  }
  set <- lapply(seq_along(strata), function(i) {
    k <- strata[i]
    if (is.na(k)) {
      # no stratum: missing values on the times of all strata
      times <- sort(unique(x$time))
      return(new_curves(matrix(NA_real_, 1, length(times), dimnames = list(labels[i], NULL)), times, "survival",
                        call, method = "const_surv"))
    }
    new_curves(curve(k, i), x$time[own[[k]]], "survival", call, followup = ends[k], method = "const_surv")
  })
  new_curve_set(stats::setNames(set, labels), if (is.null(newdata)) "stratum" else "subject", call)
}

#' @rdname as_curves
#' @export
as_curves.coxnet <- function(x, newx, s, x_train, y_train, events_only = FALSE, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  events_only <- check_flag(events_only, "events_only", call)
  if (missing(newx)) stop_argument("`newx` must be given: the covariate matrix of the subjects to predict for.", call)
  if (missing(s)) stop_argument("`s` must be given: the penalty (lambda) at which to predict.", call)
  s <- check_number(s, "s", 0, call = call)
  check_training(x_train, y_train, c("right", "counting"), call)
  unsupported <- intersect(c("weights", "offset"), names(x$call))
  if (!is.null(attr(y_train, "strata"))) unsupported <- c(unsupported, "strata")
  if (length(unsupported)) {
    stop_argument(sprintf("`x` was fitted with %s: give survival::survfit() of it to as_curves().",
                          paste(unsupported, collapse = " and ")), call)
  }
  need_package("glmnet", call)
  need_package("survival", call)
  y_train <- training_response(y_train, call)
  # glmnet's survfit() drops the subjects with missing covariates: they get
  # missing curves, the others glmnet's. Without any others, a subject of
  # the training data stands in for the grid.
  ok <- stats::complete.cases(newx)
  known <- if (any(ok)) newx[ok, , drop = FALSE] else x_train[1, , drop = FALSE]
  fit <- survival::survfit(x, s = s, x = x_train, y = y_train, newx = known)
  cv <- survfit_curves(fit, fit$surv, fit$n.event, "survival", "own", events_only, call,
                       lower = fit$lower, upper = fit$upper)
  values <- matrix(NA_real_, length(ok), length(cv$times),
                   dimnames = list(if (!is.null(rownames(newx))) rownames(newx), NULL))
  if (any(ok)) values[ok, ] <- cv$values
  new_curves(values, cv$times, "survival", call, followup = cv$followup[1], method = "const_surv")
}

#' @rdname as_curves
#' @export
as_curves.aalen <- function(x, newdata, clamp = FALSE, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (missing(newdata)) stop_newdata(call)
  clamp <- check_flag(clamp, "clamp", call)
  need_package("timereg", call)
  # timereg's predict() drops the subjects with missing covariates, and those
  # left then no longer match their rows: they are predicted for apart.
  ok <- complete_rows(newdata, formula_vars(x$call$formula))
  times <- x$cum[, 1]
  values <- matrix(NA_real_, length(ok), length(times))
  if (any(ok)) {
    pred <- stats::predict(x, newdata = newdata[ok, , drop = FALSE], se = FALSE, uniform = FALSE)
    times <- pred$time
    values <- spread_rows(matrix(pred$S0, sum(ok)), ok)
  }
  values <- name_rows(values, newdata)
  outside <- which(values < 0 | values > 1)
  if (length(outside) && !clamp) {
    i <- (outside[1] - 1) %% nrow(values) + 1
    j <- (outside[1] - 1) %/% nrow(values) + 1
    stop_argument(sprintf(paste0("`x` predicts survival outside [0, 1] for %d of %d subjects (subject %s holds %s ",
                                 "at time %s), as additive hazards can: `clamp = TRUE` clamps it by clamp_survival()."),
                          length(unique((outside - 1) %% nrow(values))), nrow(values), rownames(values)[i],
                          format(values[i, j], digits = 15), format(times[j], digits = 15)), call)
  }
  if (clamp) {
    clamp <- clamp_values(values, 1e-12, 1e-6, call)
    if (clamp$beyond) warning(simpleWarning(clamp_warning, call))
    values <- clamp$values
  }
  new_curves(values, times, "survival", call, method = "const_surv")
}

#' @rdname as_curves
#' @export
as_curves.cox.aalen <- as_curves.aalen

#' @rdname as_curves
#' @export
as_curves.constparty <- function(x, newdata = NULL, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (!inherits(x$fitted[["(response)"]], "Surv")) {
    stop_argument(sprintf("`x` must be a tree of a survival response (Surv), not of %s.",
                          describe(x$fitted[["(response)"]])), call)
  }
  need_package("partykit", call)
  need_package("survival", call)
  if (!is.null(newdata) && NROW(newdata) == 0) {
    # no subjects, no nodes: nothing to put on a grid (predict() would give
    # the curve of a node all the same)
    return(new_curves(name_rows(matrix(numeric(0), 0, 0), newdata), numeric(0), "survival", call,
                      method = "const_surv"))
  }
  fits <- if (is.null(newdata)) stats::predict(x, type = "prob") else stats::predict(x, newdata = newdata, type = "prob")
  # The subjects of a terminal node share its curve: each is put on the grid once.
  nodes <- if (is.null(newdata)) stats::predict(x, type = "node") else stats::predict(x, newdata = newdata, type = "node")
  first <- which(!duplicated(nodes))
  times <- sort(unique(unlist(lapply(fits[first], `[[`, "time"))))
  by_node <- matrix(NA_real_, length(first), length(times))
  for (k in seq_along(first)) {
    fit <- fits[[first[k]]]
    by_node[k, ] <- survival_values(matrix(fit$surv, 1), fit$time, times, "const_surv", call)
  }
  values <- by_node[match(nodes, nodes[first]), , drop = FALSE]
  new_curves(name_rows(values, if (is.null(newdata)) x$data else newdata), times, "survival", call,
             method = "const_surv")
}

#' @rdname as_curves
#' @export
as_curves.gbm <- function(x, newdata, n.trees, x_train, y_train, ...) {
  call <- called_as("as_curves", sys.call())
  check_dots(..., call = call)
  if (!identical(x$distribution$name, "coxph")) {
    stop_argument(sprintf("`x` must be a Cox model (distribution \"coxph\"), not a model of distribution %s.",
                          describe(x$distribution$name)), call)
  }
  if (missing(newdata)) stop_newdata(call)
  if (missing(n.trees)) stop_argument("`n.trees` must be given: the number of trees to predict with.", call)
  n.trees <- check_number(n.trees, "n.trees", 1, x$n.trees, call)
  if (n.trees != floor(n.trees)) {
    stop_argument(sprintf("`n.trees` must be a whole number, not %s.", describe(n.trees)), call)
  }
  check_training(x_train, y_train, "right", call)
  need_package("gbm", call)
  need_package("survival", call)
  y_train <- training_response(y_train, call)
  time <- as.double(y_train[, 1])
  status <- as.double(y_train[, 2])
  f_train <- stats::predict(x, newdata = x_train, n.trees = n.trees)
  f <- stats::predict(x, newdata = newdata, n.trees = n.trees)
  times <- sort(unique(time[status == 1]))
  H0 <- gbm::basehaz.gbm(time, status, f_train, t.eval = times, cumulative = TRUE)
  new_curves(name_rows(exp(-outer(exp(f), H0)), newdata), times, "survival", call, method = "const_surv")
}

# The data a model was fitted to, for models that do not keep it: a Surv
# object of one of `types`, or a matrix of as many columns. glmnet also takes
# start and stop times.
check_training <- function(x_train, y_train, types, call) {
  if (missing(x_train) || missing(y_train)) {
    stop_argument("`x_train` and `y_train` must be given: the covariates and the response that `x` was fitted to.", call)
  }
  columns <- c(right = 2, counting = 3)[types]
  ok <- if (inherits(y_train, "Surv")) attr(y_train, "type") %in% types
        else is.matrix(y_train) && is.numeric(y_train) && ncol(y_train) %in% columns
  if (!ok) {
    stop_argument(sprintf("`y_train` must be a Surv object of %s, or a matrix of %s, not %s.",
                          if (length(types) == 1) "right-censored times" else "right-censored or start-stop times",
                          if (length(types) == 1) "times and statuses" else "times (or start and stop times) and statuses",
                          if (inherits(y_train, "Surv")) sprintf("a Surv object of type \"%s\"", attr(y_train, "type"))
                          else describe(y_train)), call)
  }
  if (NROW(x_train) != NROW(y_train)) {
    stop_argument(sprintf("`y_train` must have one row per row of `x_train`, not %d for %d.",
                          NROW(y_train), NROW(x_train)), call)
  }
}

# The response of a model that does not keep it, as a Surv object: a matrix of
# times (or start and stop times) and statuses read as Surv() reads the same
# columns, statuses 0 and 1 (1 the event) or 1 and 2 (2 the event); any other
# status is refused.
training_response <- function(y_train, call) {
  if (inherits(y_train, "Surv")) return(y_train)
  status <- y_train[, ncol(y_train)]
  known <- status[!is.na(status)]
  if (!(all(known == 0 | known == 1) || all(known == 1 | known == 2))) {
    other <- which(!is.na(status) & status != 0 & status != 1 & status != 2)
    how <- if (length(other)) sprintf("row %d holds %s", other[1], format(status[other[1]], digits = 15))
           else sprintf("it holds both 0 (row %d) and 2 (row %d)", which(status == 0)[1], which(status == 2)[1])
    stop_argument(sprintf(paste("`y_train` must hold in its last column the statuses 0 and 1 (1 the event)",
                                "or 1 and 2 (2 the event), as Surv() reads them; %s."), how), call)
  }
  columns <- lapply(seq_len(ncol(y_train)), function(j) as.double(y_train[, j]))
  do.call(survival::Surv, unname(columns))
}
