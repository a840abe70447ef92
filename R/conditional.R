# Conditional survival: curves that run from a later origin than time 0, given
# survival to it. They keep their grid in absolute time; the computations see
# the grid and the times asked for measured from the origin, so that the
# kernels draw the curve from (origin, 1) by the same rules as from (0, 1).

#' @param origin For a matrix (or tidymodels' nested predictions, which do
#'   not hold it), the time from which the curves run, at or before the first
#'   of `times`: 0, or the time survived by curves that are conditional on
#'   survival to it (see [conditional_curves()]).
#' @section Start times:
#' A `survfit` made with `start.time` (survfit()'s `t0`, or the Cox model's
#' `start.time`) gives curves conditional on survival to it: their `origin` is
#' `start.time` and every function on curves draws them from survival 1 there
#' (see [conditional_curves()]). survfit() counts the events at `start.time`
#' itself, so its curves drop at their origin when there are such events:
#' they are conditional on being at risk at `start.time`, as survival means
#' them, and their first time point is the start time, with the survival
#' after the drop. [survival_at()] gives that value at the start time (and
#' [hazard_at()] and [density_at()] under `"const_surv"` the discrete hazard
#' and the mass of the drop); quantiles, restricted means and the standard
#' errors of restricted means agree with survival's `quantile()`, `print(fit,
#' rmean = )` and `summary()`. [conditional_curves()] at the start time
#' gives the curves given survival past it.
#' @rdname as_curves
#' @name as_curves
NULL

#' @section Conditional curves:
#' Curves conditional on survival to a time `t0` (made by
#' [conditional_curves()], or from a `survfit` with `start.time`) start from
#' survival 1 at `t0`, their origin: new times before it are refused, and the
#' results name their columns by the times asked for, in absolute time.
#' @rdname survival_at
#' @name survival_at
NULL

#' Survival given survival to a time
#'
#' Turns survival curves into the curves of the subjects still alive at a time
#' `t0`: the conditional survival `S(t | t0) = S(t) / S(t0)` for `t >= t0`,
#' curves whose origin is `t0`.
#'
#' The result holds the grid times after `t0`, in absolute time, with the
#' values `S(t) / S(t0)`, and `t0` as its `origin`. Every function on curves
#' draws such curves from survival 1 at the origin by the same rules as other
#' curves from time 0 (see [lumevita-package]), and takes and reports times in
#' absolute time:
#'
#' * [survival_at()], [hazard_at()], [density_at()] evaluate them at times
#'   from `t0` on; earlier times are refused, as negative times are for other
#'   curves;
#' * [survival_quantile()] gives the residual quantile, the time left at `t0`
#'   (the remaining median life for `probs = 0.5`): the time at which the
#'   conditional curve gets down to `1 - p`, minus `t0`;
#' * [restricted_mean()] gives the restricted mean residual life: the area under
#'   the conditional curve from `t0` up to each horizon `tau`, an absolute
#'   time of at least `t0` (`Inf`: the mean residual life);
#' * [sample_event_times()] draws event times, in absolute time, given
#'   survival to `t0`.
#'
#' `S(t0)` is the survival at `t0` drawn under `method` (by default the
#' curves' own), as
#' `survival_at(x, t0, method)` gives it. When `t0` is a grid time it is the
#' stored value and the method does not matter. Between grid times it does:
#' the result is exact under `method`, since each method's piece from `t0` to
#' the next grid time, divided by `S(t0)`, is the same method's piece from
#' `(t0, 1)` to the next conditional value (a step, a line or an exponential);
#' under another method the result is that method's curve through the same
#' conditional values, which is not the conditional of its own curve. Evaluate
#' the result under the method it was made with.
#'
#' Beyond the last grid time curves are only extrapolated: `t0` must come
#' before it. Rows whose survival is 0 at `t0` give `NaN` (0 / 0); a missing
#' `S(t0)` gives a missing row. Confidence limits are dropped: the limits of a
#' conditional curve are not those of the curve divided by a number. The end
#' of follow-up (see [as_curves()]) is kept. Curves that are conditional
#' already may be conditioned again on a later time.
#'
#' After the last grid time the curves carry their last interval on. When
#' `t0` lies within the last interval, the conditional curves keep only the
#' last grid time, and the stretch from `t0` to it would be their last
#' interval, whose slope (or hazard) loses its digits as `t0` comes close to
#' the last time. Under `"const_dens"` and `"const_haz"` the result then
#' gains a grid time after the last, where the original curves' tail still
#' holds, with their value there over `S(t0)`: at a distance of the length of
#' the last interval (under `"const_dens"` shorter, where the first falling
#' line reaches 0 earlier), so that the tail comes from the original last
#' interval, wherever that is longer than the stretch from `t0`.
#'
#' A `survfit` made with `start.time` (Kaplan-Meier, or a Cox model's
#' predictions) holds such curves already: [as_curves()] gives them with
#' `start.time` as their origin. survfit() keeps the subjects whose time is at
#' least `start.time`, so its curves condition on survival to just before
#' `start.time` (being at risk there), and events at `start.time` itself
#' make them drop at their origin: [as_curves()] keeps that drop (see "Start
#' times" in [as_curves()]). Here `t0` conditions on survival past `t0`,
#' `S(t0)` being the value after the drop.
#' The survival package reports quantiles of such fits in absolute time
#' (`quantile()`, `print()`): they are the residual quantiles here plus `t0`.
#' Its restricted mean (`print(fit, rmean = tau)`) depends on its version:
#' from survival 3.8-4 on it is the restricted mean residual life, as here;
#' earlier versions (3.5-3, which R 4.2 ships, among them) report `t0` plus
#' it, the restricted mean in absolute time.
#'
#' @param x Survival curves made by [as_curves()], or a curve set.
#' @param t0 The time survived: a single finite number, not before the
#'   curves' origin and before their last grid time.
#' @param method `"const_surv"`, `"const_dens"` or `"const_haz"`: the
#'   interpolation that gives `S(t0)` between grid times; by default the
#'   curves' own method (see "Methods" in [as_curves()]), which curves from a
#'   matrix need to be given. The result carries the method it was made with.
#' @return Curves (or a curve set) with the rows and row names of `x`, the grid
#'   times after `t0` (and the one added after the last, see above), and
#'   `origin` `t0`.
#' @seealso [as_curves()] for `survfit` objects with `start.time`.
#' @examples
#' cv <- as_curves(rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8)), times = c(1, 2, 4))
#' alive <- conditional_curves(cv, 1.5, "const_haz")
#' alive
#' survival_at(alive, c(1.5, 2, 3), "const_haz")
#' survival_at(cv, c(2, 3), "const_haz") / survival_at(cv, 1.5, "const_haz")[, 1]
#' survival_quantile(alive, 0.1, "const_haz")        # the time left until a tenth die
#' restricted_mean(alive, c(3, 4), "const_haz")      # restricted mean residual life
#'
#' # The exponential forgets: given survival to 2, the time left is exponential again.
#' rate <- 0.3
#' grid <- seq(0.5, 10, by = 0.5)
#' expo <- as_curves(rbind(exp(-rate * grid)), times = grid)
#' survival_quantile(conditional_curves(expo, 2, "const_haz"), 0.5, "const_haz")
#' log(2) / rate
#'
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   Surv <- survival::Surv
#'   km <- survival::survfit(Surv(time, status) ~ 1, data = survival::lung)
#'   given <- conditional_curves(as_curves(km), 180.5, "const_surv")
#'   late <- survival::survfit(Surv(time, status) ~ 1, data = survival::lung, start.time = 180.5)
#'   print(all.equal(survival_at(given, c(200, 365)), survival_at(as_curves(late), c(200, 365))))
#' }
#' @export
conditional_curves <- function(x, t0, method = NULL) {
  call <- sys.call()
  method <- asked_method(method, call)
  if (missing(t0)) stop_argument("`t0` is missing: give the time survived.", call)
  t0 <- check_number(t0, "t0", 0, call = call)
  if (!is.finite(t0)) stop_argument("`t0` must be a finite number, not Inf.", call)
  on_curves(x, "survival", "x", call, function(cv) condition_on(cv, t0, curve_method(cv, method, call), call),
            function(res, set) new_curve_set(res, attr(set, "by"), call))
}

condition_on <- function(cv, t0, method, call) {
  origin <- curve_origin(cv)
  if (t0 < origin) {
    stop_argument(sprintf("`t0` must not come before the curves' origin, %s; it is %s.",
                          format(origin, digits = 15), format(t0, digits = 15)), call)
  }
  m <- length(cv$times)
  if (m == 0 || t0 >= cv$times[m]) {
    stop_argument(sprintf("`t0` must come before the curves' last time point%s: beyond it they are only extrapolated; it is %s.",
                          if (m) sprintf(", %s", format(cv$times[m], digits = 15)) else " (they have none)",
                          format(t0, digits = 15)), call)
  }
  at_t0 <- at_times(cv, t0, function(v, t, nt) survival_values(v, t, nt, method, call), call, method = method)[, 1]
  keep <- cv$times > t0
  times <- cv$times[keep]
  values <- cv$values[, keep, drop = FALSE] / at_t0
  tail <- tail_point(cv, t0, method, call)
  if (!is.null(tail)) {
    times <- c(times, tail$time)
    values <- cbind(values, tail$values / at_t0)
  }
  new_curves(values, times, "survival", call, origin = t0, followup = cv$followup, method = method)
}

# After the last grid time the curves carry their last interval on. Where t0
# lies in that interval the conditional curves keep a single grid time, and
# their last interval would be the stretch from t0 to it, whose slope (or
# hazard), computed from values within a few units in the last place of 1
# where t0 is close to the last time, loses every digit. They get instead a
# grid time after the last, where the curves' own tail still holds, that
# carries the original last interval on: at t_m + d, with d the length of
# the last interval, under const_dens no longer than the distance at which
# the first falling line reaches 0 (the tail after that point would bend);
# only where this is longer than the stretch from t0. Under const_surv the
# tail is flat: nothing to add.
tail_point <- function(cv, t0, method, call) {
  m <- length(cv$times)
  if (method == "const_surv" || (m > 1 && t0 < cv$times[m - 1])) return(NULL)
  last <- cv$times[m]
  start <- if (m > 1) cv$times[m - 1] else curve_origin(cv)
  d <- last - start
  if (method == "const_dens") {
    a <- if (m > 1) cv$values[, m - 1] else rep(1, nrow(cv$values))
    b <- cv$values[, m]
    falling <- which(a > b & b > 0)
    if (length(falling)) d <- min(d, d * min(b[falling] / (a[falling] - b[falling])))
  }
  if (!(d > last - t0) || !is.finite(last + d) || last + d <= last) return(NULL)
  values <- at_times(cv, last + d, function(v, t, nt) survival_values(v, t, nt, method, call), call, method = method)
  list(time = last + d, values = unname(values[, 1]))
}

# The origin of curves: 0 unless they are conditional on survival to a later
# time.
curve_origin <- function(cv) if (is.null(cv$origin)) 0 else cv$origin

# fun(values, times) with the grid measured from the curves' origin, on the
# values (and, with `limits`, on the confidence limits too). For results
# that are times (`times_out`: quantiles, sampled times) of curves that drop
# at their origin, see drop_grid().
from_origin <- function(cv, fun, call, limits = FALSE, times_out = FALSE) {
  origin <- curve_origin(cv)
  times <- if (origin == 0) cv$times else cv$times - origin
  on_limits(cv, limits, function(v) {
    grid <- if (origin > 0) drop_grid(v, times)
    if (is.null(grid)) return(fun(v, times))
    r <- fun(grid$values, grid$times)
    if (times_out) r[which(r <= drop_width)] <- 0
    r
  }, call)
}

# fun(values, times, new_times) with the grid and the new times (or horizons,
# `arg = "tau"`) measured from the curves' origin; the columns keep the names
# of the times asked for. Times before the origin are refused. `quantity`
# and `method` say what fun computes, for the values at the origin of curves
# that drop there.
at_times <- function(cv, new_times, fun, call, limits = FALSE, arg = "new_times", quantity = "survival",
                     method = "const_surv") {
  origin <- curve_origin(cv)
  if (origin == 0) return(from_origin(cv, function(v, t) fun(v, t, new_times), call, limits))
  new_times <- if (arg == "tau") check_numbers_in(new_times, "tau", 0, Inf, call) else check_new_times(new_times, call)
  early <- which(new_times < origin)
  if (length(early)) {
    k <- early[1]
    stop_argument(sprintf("`%s` must not come before the curves' origin, %s (they are conditional on survival to it); %s[%d] is %s.",
                          arg, format(origin, digits = 15), arg, k, format(new_times[k], digits = 15)), call)
  }
  names <- time_names(new_times)
  # dimnames<- itself: colnames<- would copy the result
  name <- function(r) {
    dimnames(r) <- list(rownames(r), names)
    r
  }
  relative <- new_times - origin
  times <- cv$times - origin
  on_limits(cv, limits, function(v) {
    grid <- drop_grid(v, times)
    if (is.null(grid)) return(name(fun(v, times, relative)))
    # at the origin: the value after the drop; the discrete hazard and the
    # mass of the drop under const_surv, those of the first interval after
    # it under the other methods
    at_origin <- which(relative == 0)
    asked <- relative
    rate <- quantity %in% c("hazard", "density")
    if (rate && method != "const_surv") asked[at_origin] <- 2 * drop_width
    r <- fun(grid$values, grid$times, asked)
    if (length(at_origin) && (quantity == "survival" || (rate && method == "const_surv"))) {
      r[, at_origin] <- if (quantity == "survival") v[, 1] else 1 - v[, 1]
    }
    name(r)
  }, call)
}

# Curves conditional on being at risk at their origin (a survfit's start
# time at an event time) drop there: their first grid time is the origin,
# with survival below 1. The routines draw every curve from survival 1 at
# time 0, and refuse a grid time 0 below 1; they get the drop as a first
# piece from 0 to the smallest positive normal number, drop_width: every
# later piece then runs from (drop_width, S(t0)), whose width (t - drop_width
# == t in floating point) and area are those of a piece from (0, S(t0)), to
# the bit. Quantiles and draws that fall within the first piece are 0 (the
# time of the drop), values at the origin itself are set apart (at_times()).
# A drop that is the curves' only time point is followed by a flat stretch,
# as the zero-width last interval would carry on. NULL where the values do
# not drop at the origin.
drop_width <- .Machine$double.xmin

drop_grid <- function(v, times) {
  if (!length(times) || times[1] != 0 || !any(v[, 1] != 1, na.rm = TRUE)) return(NULL)
  times[1] <- drop_width
  if (length(times) == 1) {
    times <- c(times, 1)
    v <- cbind(v, v[, 1])
  }
  list(values = v, times = times)
}

# Whether curves drop at their origin (see drop_grid()).
drops_at_origin <- function(cv) {
  origin <- curve_origin(cv)
  origin > 0 && cv$kind == "survival" && length(cv$times) > 0 && cv$times[1] == origin &&
    any(cv$values[, 1] != 1, na.rm = TRUE)
}

# Event times drawn from the origin, back in absolute time.
after_origin <- function(cv, times) {
  origin <- curve_origin(cv)
  if (origin == 0) times else times + origin
}

# The origin of new curves: a single finite number, not negative, at or before
# the first grid time; survival curves hold 1 at a grid time there (the check
# at time 0 is the constructor's own).
check_origin <- function(origin, values, times, kind, call, drop_at_origin = FALSE) {
  if (!is.numeric(origin) || is.object(origin) || length(origin) != 1 || !is.finite(origin) || origin < 0) {
    stop_argument(sprintf("`origin` must be a single finite number of at least 0, not %s.", describe(origin)), call)
  }
  origin <- as.double(origin)
  if (length(times) && times[1] < origin) {
    stop_argument(sprintf("`times` must not come before the origin, %s; times[1] is %s.",
                          format(origin, digits = 15), format(times[1], digits = 15)), call)
  }
  if (origin > 0 && kind == "survival" && length(times) && times[1] == origin && !drop_at_origin) {
    k <- which(values[, 1] != 1)[1]
    if (!is.na(k)) {
      stop_argument(sprintf("`x` must hold survival 1 at its origin, time %s (its first time), but row %d holds %s.",
                            format(origin, digits = 15), k, format(values[k, 1], digits = 15)), call)
    }
  }
  origin
}

# What check_curves() asks of the origin and the limits of curves.
valid_origin_and_limits <- function(x) {
  origin <- x$origin
  ok_origin <- is.null(origin) ||
    (is.double(origin) && length(origin) == 1 && is.finite(origin) && origin >= 0 &&
     (length(x$times) == 0 || x$times[1] >= origin))
  limit_ok <- function(lim) is.matrix(lim) && is.double(lim) && identical(dim(lim), dim(x$values))
  ok_limits <- (is.null(x$lower) && is.null(x$upper)) || (limit_ok(x$lower) && limit_ok(x$upper))
  ok_origin && ok_limits && valid_followup(x)
}

# A survfit's origin: its start.time (t0 from survfit(), start.time from a Cox
# model's), 0 otherwise. survfit() counts the events at start.time, so its
# survival curves may drop there: they are conditional on being at risk at
# start.time (see drop_grid()).
survfit_origin <- function(x, values, kind, call) {
  origin <- if (!is.null(x$t0)) x$t0 else if (!is.null(x$start.time)) x$start.time else 0
  if (!is.numeric(origin) || length(origin) != 1 || !is.finite(origin) || origin < 0) {
    stop_argument(sprintf("`x` must have a start time of at least 0, not %s.", describe(origin)), call)
  }
  as.double(origin)
}
