test_that("survfit curves keep their confidence limits: strata, events only, common grid, Cox, multi-state", {
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  lung <- survival::lung
  km <- survival::survfit(Surv(time, status) ~ sex, data = lung)
  set <- as_curves(km)
  ev <- as_curves(km, events_only = TRUE)
  common <- as_curves(km, grid = "common")
  union <- sort(unique(km$time))
  for (k in 1:2) {
    keep <- km[k]$n.event > 0
    for (lim in c("lower", "upper")) {
      expect_identical(unname(set[[k]][[lim]][1, ]), km[k][[lim]])
      expect_identical(dimnames(set[[k]][[lim]]), dimnames(set[[k]]$values))
      expect_identical(unname(ev[[k]][[lim]][1, ]), km[k][[lim]][keep])
      # on the union, as the step functions they are
      expect_identical(unname(common[[lim]][k, ]), step_at(km[k]$time, km[k][[lim]], union))
    }
  }
  # none where survfit has none
  expect_null(as_curves(survival::survfit(Surv(time, status) ~ 1, data = lung, conf.type = "none"))$lower)
  fit <- survival::coxph(Surv(time, status) ~ age + sex, data = lung)
  nd <- data.frame(age = c(50, 70), sex = 1:2, row.names = c("p", "q"))
  sf <- survival::survfit(fit, newdata = nd)
  cx <- as_curves(sf)
  expect_identical(cx$lower, `dimnames<-`(t(sf$lower), list(c("p", "q"), as.character(sf$time))))
  expect_identical(cx$upper, `dimnames<-`(t(sf$upper), list(c("p", "q"), as.character(sf$time))))
  # the adapter keeps them too, and their numbers at risk
  expect_identical(unclass(as_curves(fit, newdata = nd))[c("lower", "upper", "n.risk")],
                   unclass(cx)[c("lower", "upper", "n.risk")])

  ms <- survival::survfit(Surv(etime, event) ~ 1, data = mgus_events())
  pcm <- as_curves(ms, state = "pcm")
  k <- match("pcm", ms$states)
  # where the incidence is 0 its limits are 0, where survival before 3.8 gives NA
  at_zero <- function(lim) replace(lim, is.na(lim) & ms$pstate[, k] == 0, 0)
  expect_identical(unname(pcm$lower[1, ]), at_zero(ms$lower[, k]))
  expect_identical(unname(pcm$upper[1, ]), at_zero(ms$upper[, k]))
})

test_that("survival_at() evaluates the limit curves under each method", {
  skip_if_not_installed("survival")
  km <- survival::survfit(survival::Surv(time, status) ~ sex, data = survival::lung)
  set <- as_curves(km, events_only = TRUE)
  at <- c(0, 5, 30, 100.5, 365.25, 700, 800)
  # the step function: survival's own summary(), to the last bit
  res <- survival_at(set, at, limits = TRUE)
  expect_named(res, c("estimate", "lower", "upper"))
  expect_identical(res$estimate, survival_at(set, at))
  for (k in 1:2) {
    s <- summary(km[k], times = at, extend = TRUE)
    expect_identical(unname(res$lower[k, ]), s$lower)
    expect_identical(unname(res$upper[k, ]), s$upper)
  }
  expect_identical(dimnames(res$lower), dimnames(res$estimate))
  # lines and exponentials through (0, 1) and the limits' own points, within the grid
  inside <- at[at <= min(vapply(set, function(cv) max(cv$times), 0))]
  for (k in 1:2) {
    cv <- set[[k]]
    for (lim in c("lower", "upper")) {
      x <- c(0, cv$times)
      y <- c(1, cv[[lim]][1, ])
      expect_equal(unname(survival_at(cv, inside, "const_dens", limits = TRUE)[[lim]][1, ]),
                   stats::approx(x, y, inside)$y, tolerance = 1e-14)
      expect_equal(unname(survival_at(cv, inside, "const_haz", limits = TRUE)[[lim]][1, ]),
                   exp(stats::approx(x, log(y), inside)$y), tolerance = 1e-14)
    }
  }
  # limits given with a matrix
  m <- as_curves(rbind(a = c(0.8, 0.5)), times = c(1, 2), lower = rbind(c(0.7, 0.3)), upper = rbind(c(0.9, 0.7)))
  expect_equal(survival_at(m, c(0.5, 1.5), "const_dens", limits = TRUE),
                   list(estimate = rbind(a = c(`0.5` = 0.9, `1.5` = 0.65)),
                        lower = rbind(a = c(`0.5` = 0.85, `1.5` = 0.5)),
                        upper = rbind(a = c(`0.5` = 0.95, `1.5` = 0.8))), tolerance = 1e-15)
})

test_that("quantiles of the limit curves: survival's quantile() intervals, and the inverse of each limit curve", {
  quiet_past_followup()   # evaluated past the end of follow-up on purpose
  skip_if_not_installed("survival")
  km <- survival::survfit(survival::Surv(time, status) ~ sex, data = survival::lung)
  probs <- c(0.1, 0.25, 0.5, 0.75, 0.9)
  theirs <- quantile(km, probs)
  set <- as_curves(km)
  ours <- survival_quantile(set, probs, "const_surv", limits = TRUE)
  expect_named(ours, c("estimate", "lower", "upper"))
  expect_identical(ours$estimate, survival_quantile(set, probs, "const_surv"))
  expect_identical(dimnames(ours$lower), list(c("sex=1", "sex=2"), c("0.1", "0.25", "0.5", "0.75", "0.9")))
  # survival's lower is the quantile of its lower curve; where a curve never
  # gets down to the level, survival gives NA and lumevita Inf
  for (part in c("estimate", "lower", "upper")) {
    their <- unname(theirs[[if (part == "estimate") "quantile" else part]])
    our <- unname(ours[[part]])
    expect_identical(our[!is.na(their)], their[!is.na(their)])
    expect_true(all(our[is.na(their)] == Inf))
  }
  expect_true(anyNA(theirs$upper))
  expect_true(all(ours$lower <= ours$estimate & ours$estimate <= ours$upper))

  # Four events: the estimate is flat exactly at 0.5 on [2, 3), where survival
  # takes the midpoint; the upper limit is 1 up to its NA at the last time,
  # NA in both.
  four <- survival::survfit(survival::Surv(1:4, rep(1, 4)) ~ 1)
  q <- quantile(four, c(0.25, 0.5, 0.75))
  mine <- survival_quantile(as_curves(four), c(0.25, 0.5, 0.75), "const_surv", limits = TRUE)
  expect_identical(unname(q$quantile), c(1.5, 2.5, 3.5))
  expect_identical(unname(mine$estimate[1, ]), c(1, 2, 3))
  expect_identical(unname(mine$lower[1, ]), unname(q$lower))
  expect_identical(unname(mine$upper[1, ]), c(NA_real_, NA_real_, NA_real_))
  expect_true(all(is.na(q$upper)))

  # Under const_dens and const_haz, each limit curve reaches its level at its
  # quantile and not before.
  ev <- as_curves(km, events_only = TRUE)
  for (method in c("const_dens", "const_haz")) {
    lim <- survival_quantile(ev, probs, method, limits = TRUE)
    for (part in c("lower", "upper")) {
      for (k in 1:2) {
        q <- lim[[part]][k, ]
        expect_true(all(is.finite(q)))
        curve <- ev[[k]]
        curve$values <- curve[[part]]
        at_q <- survival_at(curve, q, method)[1, ]
        before <- survival_at(curve, q * (1 - 1e-9), method)[1, ]
        expect_equal(unname(at_q), 1 - probs, tolerance = 1e-12, label = paste(method, part))
        expect_true(all(before > 1 - probs), label = paste(method, part))
      }
    }
    expect_true(all(lim$lower <= lim$estimate & lim$estimate <= lim$upper))
  }
})

test_that("limits are checked where they come in and asked for", {
  m <- rbind(a = c(0.8, 0.5))
  cases <- list(
    list(quote(survival_at(cv, 1, limits = TRUE)), "`limits` is TRUE, but the curves hold no confidence limits."),
    list(quote(survival_quantile(cv, 0.5, "const_haz", limits = TRUE)), "`limits` is TRUE, but the curves hold no confidence limits."),
    list(quote(survival_at(cv, 1, limits = NA)), "`limits` must be TRUE or FALSE, not NA."),
    list(quote(survival_quantile(cv, 0.5, "const_haz", limits = "yes")), "`limits` must be TRUE or FALSE, not \"yes\"."),
    list(quote(as_curves(m, times = 1:2, lower = m)), "`lower` and `upper` must be given together, or neither."),
    list(quote(as_curves(m, times = 1:2, lower = m, upper = cbind(m, 0.1))), "`upper` must have the shape of `x`, 1 x 2, not 1 x 3."),
    list(quote(as_curves(m, times = 1:2, lower = "a", upper = m)), "`lower` must be a numeric matrix or a data frame of numbers, not \"a\"."),
    list(quote(as_curves(cbind(1, m), times = 0:2, lower = cbind(0.9, m), upper = cbind(1, m))),
         "`lower` must hold 1 at the origin, time 0 (its first time), but row 1 holds 0.9.")
  )
  expect_argument_errors(cases)
  # a stratum without limits in a set where the other has them
  set <- new_curve_set(list(a = as_curves(m, times = 1:2, lower = m, upper = m), b = as_curves(m, times = 1:2)))
  expect_error(survival_at(set, 1, limits = TRUE), "hold no confidence limits", class = "lumevita_argument_error")
  # forged limits are refused as any forged curves are
  forged <- as_curves(m, times = 1:2, lower = m, upper = m)
  forged$upper <- m[, 1, drop = FALSE]
  expect_error(survival_at(forged, 1), "`surv` must be curves made by as_curves().", fixed = TRUE)
})

test_that("limits get the checks of the values: refused outside [0, 1] by name, clamped with them, bound with them", {
  m <- rbind(a = c(0.8, 0.5), b = c(0.9, 0.6))
  lo <- m - 0.1
  hi <- m + 0.1
  bad <- function(lim, i, j, v) { lim[i, j] <- v; lim }
  msg <- "`%s` must hold survival probabilities in [0, 1] (or NA), but row %d, column %d holds %s; clamp_survival() brings values into range."
  cases <- list(                                       # lower, upper, the message
    list(bad(lo, 2, 1, -0.1), hi, sprintf(msg, "lower", 2, 1, "-0.1")),
    list(lo, bad(hi, 1, 2, 1.25), sprintf(msg, "upper", 1, 2, "1.25")),
    list(lo, bad(hi, 2, 2, Inf), sprintf(msg, "upper", 2, 2, "Inf")),
    list(bad(lo, 1, 1, -Inf), hi, sprintf(msg, "lower", 1, 1, "-Inf"))
  )
  for (case in cases) {
    cnd <- condition_of(as_curves(m, times = 1:2, lower = case[[1]], upper = case[[2]]))
    expect_s3_class(cnd, "lumevita_argument_error")
    expect_identical(conditionMessage(cnd), case[[3]])
  }
  cif_cnd <- condition_of(as_curves(1 - m, times = 1:2, kind = "cif", lower = bad(lo, 1, 1, 2), upper = hi))
  expect_match(conditionMessage(cif_cnd), "`lower` must hold cumulative incidences in [0, 1]", fixed = TRUE)
  # missing limits are missing, as missing values are
  expect_identical(as_curves(m, times = 1:2, lower = bad(lo, 1, 1, NaN), upper = bad(hi, 2, 1, NA))$lower[1, 1], NaN)

  # limits forged outside the range: is_prob_matrix() says so, the evaluation names them
  cv <- as_curves(m, times = 1:2, lower = lo, upper = hi)
  forged <- cv
  forged$upper[1, 2] <- 1.5
  expect_true(is_prob_matrix(cv))
  expect_false(is_prob_matrix(forged))
  expect_false(is_prob_matrix(new_curve_set(list(x = cv, y = forged), "set")))
  expect_argument_errors(list(
    list(quote(survival_at(forged, 1.5, limits = TRUE)), sprintf(msg, "upper", 1, 2, "1.5")),
    list(quote(survival_quantile(forged, 0.5, "const_haz", limits = TRUE)), sprintf(msg, "upper", 1, 2, "1.5"))
  ))
  # clamping clamps the limits as the values, so that lower <= estimate <= upper holds on
  wild <- forged
  wild$values[1, 2] <- 1.2
  wild$lower[2, 2] <- -0.3
  wild$values[2, 2] <- -0.2
  expect_warning(clamped <- clamp_survival(wild, eps = 0.01), "values were clamped")
  expect_identical(unname(clamped$upper[1, 2]), 1)
  expect_identical(unname(clamped$lower[2, 2]), 0.01)
  expect_true(all(clamped$lower <= clamped$values & clamped$values <= clamped$upper))
  expect_identical(clamp_survival(cv), cv)

  # binds keep the limits, or refuse curves that hold none beside curves that hold them
  plain <- as_curves(m, times = 1:2)
  expect_identical(unname(rbind(cv[2], cv[1])$lower), unname(lo[2:1, ]))
  expect_argument_errors(list(
    list(quote(rbind(cv, plain)),
         "`..2` must hold confidence limits, as `..1` does: curves are bound with their limits or without them (`x$lower <- x$upper <- NULL` removes them)."),
    list(quote(rbind(plain, NULL, cv)),
         "`..3` must hold no confidence limits, as `..1` holds none: curves are bound with their limits or without them (`x$lower <- x$upper <- NULL` removes them).")
  ))
  # curves without subjects bind too
  expect_identical(rbind(cv[0], cv[0]), cv[0])
  expect_identical(dim(c(plain[0], plain[1])), c(1L, 2L))
})

test_that("restricted means with limits: survival's se(rmean), through strata, Cox curves, subsets and bindings", {
  quiet_past_followup()   # horizons past the end of follow-up, as survival takes them
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  colon <- survival::colon[survival::colon$etype == 2, ]
  pbc <- survival::pbc
  pbc$dead <- as.integer(pbc$status == 2)
  lung <- survival::lung
  fits <- list(                                   # a fit, horizons
    list(survival::survfit(Surv(time, status) ~ sex, data = lung), c(200, 365.25, 500, 1100)),
    list(survival::survfit(Surv(time, status) ~ trt, data = survival::veteran), c(30, 100, 365)),
    list(survival::survfit(Surv(time, status) ~ rx, data = colon), c(365.25, 1826.25, 3000)),
    list(survival::survfit(Surv(time, dead) ~ trt, data = pbc), c(1000, 3652.5, 5000)),
    list(survival::survfit(Surv(time, status) ~ 1, data = lung, conf.int = 0.9), c(180, 1022)),
    list(survival::survfit(Surv(time, status) ~ sex, data = lung, start.time = 90), c(365.25, 730.5)),
    list(survival::survfit(survival::coxph(Surv(time, status) ~ age + sex, data = lung),
                           newdata = data.frame(age = c(50, 70), sex = 1:2)), c(365.25, 900))
  )
  old_rmean <- utils::packageVersion("survival") < "3.8-4"
  for (case in fits) {
    fit <- case[[1]]
    label <- deparse(fit$call)[1]
    start <- if (is.null(fit$t0)) if (is.null(fit$start.time)) 0 else fit$start.time else fit$t0
    level <- fit$conf.int
    cv <- as_curves(fit)
    events <- as_curves(fit, events_only = TRUE)
    common <- if (!is.null(fit$strata)) as_curves(fit, grid = "common")
    for (tau in case[[2]]) {
      table <- rbind(summary(fit, rmean = tau)$table)
      want_mean <- unname(table[, "rmean"]) - if (old_rmean) start else 0
      want_se <- unname(table[, "se(rmean)"])
      for (curves in list(cv, events, common)) {
        if (is.null(curves)) next
        got <- restricted_mean(curves, tau, limits = TRUE)
        expect_named(got, c("estimate", "se", "lower", "upper"))
        expect_equal(unname(got$estimate[, 1]), want_mean, tolerance = 1e-13, label = label)
        expect_equal(unname(got$se[, 1]), want_se, tolerance = 1e-10, label = label)
        z <- stats::qnorm(1 - (1 - level) / 2)
        expect_equal(got$lower, got$estimate - z * got$se, tolerance = 1e-15)
        expect_equal(got$upper, got$estimate + z * got$se, tolerance = 1e-15)
        expect_identical(unmarked(got$estimate), unmarked(restricted_mean(curves, tau)))
      }
    }
  }
  # the counts follow the subjects: a subset, the members bound back, the rows reversed
  km <- as_curves(fits[[1]][[1]])
  on_union <- as_curves(fits[[1]][[1]], grid = "common")
  bound <- rbind(on_union[2], on_union[1])
  theirs <- summary(fits[[1]][[1]], rmean = 500)$table[2:1, "se(rmean)"]
  expect_equal(unname(restricted_mean(bound, 500, limits = TRUE)$se[, 1]), unname(theirs), tolerance = 1e-10)
  expect_equal(restricted_mean(bound[2], 500, limits = TRUE), restricted_mean(km[[1]], 500, limits = TRUE),
               tolerance = 1e-14, ignore_attr = "dimnames")
  # times left out: the counts go where a time with events goes (the estimator is another one)
  one <- km[[1]]
  expect_null(one[, -2]$n.risk)
  expect_identical(one[, -length(one$times)]$n.risk, one$n.risk[, -length(one$times), drop = FALSE])
  # as_long() and the printed curves say nothing of them; the rows of a curve set stack
  expect_identical(dim(restricted_mean(km, c(100, 200), limits = TRUE)$se), c(2L, 2L))
  cases <- list(
    list(quote(restricted_mean(one[, -2], 500, limits = TRUE)),
         paste("`limits` is TRUE, but the curves hold no numbers at risk and of events, which the standard error",
               "needs (curves of a survfit or a coxph fit hold them).")),
    list(quote(restricted_mean(one, 500, "const_haz", limits = TRUE)),
         paste("`method` must be \"const_surv\" with `limits = TRUE`, not \"const_haz\": the standard error is that",
               "of the step function the curves' model estimates.")),
    list(quote(restricted_mean(one, 500, limits = NA)), "`limits` must be TRUE or FALSE, not NA."),
    list(quote(rbind(as_curves(survival::survfit(Surv(time, status) ~ 1, data = lung)), as_curves(fits[[5]][[1]]))),
         "`..2` must hold limits of the level of `..1`, 0.95, not 0.9.")
  )
  expect_argument_errors(cases)
})

test_that("cumulative incidence with limits: summary() of Aalen-Johansen fits, mstate's summary() of probtrans", {
  quiet_past_followup()   # times past the end of follow-up, which summary() extends
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  at <- c(0, 1, 12, 60, 120, 240, 500)
  fits <- list(survival::survfit(Surv(etime, event) ~ sex, data = mgus_events()),
               survival::survfit(Surv(etime, event) ~ 1, data = mgus_events(), conf.type = "plain"))
  if (requireNamespace("riskRegression", quietly = TRUE)) {
    mel <- dataset("Melanoma", "riskRegression")
    mel$event <- factor(mel$status, 0:2, c("censored", "melanoma", "other"))
    fits <- c(fits, list(survival::survfit(Surv(time / 30.4375, event) ~ sex, data = mel)))
  }
  for (aj in fits) {
    set <- as_curves(aj)
    got <- cif_at(set, at, limits = TRUE)
    expect_named(got, c("estimate", "lower", "upper"))
    expect_identical(unmarked(got$estimate), unmarked(cif_at(set, at)))
    theirs <- summary(aj, times = at, extend = TRUE)
    strata <- if (is.null(aj$strata)) "" else names(aj$strata)
    for (s in seq_along(strata)) {
      rows <- if (is.null(aj$strata)) seq_along(at) else which(theirs$strata == strata[s])
      for (state in aj$states[-1]) {
        k <- match(state, aj$states)
        row <- if (is.null(aj$strata)) paste0(state, ": 1") else paste0(strata[s], ", ", state)
        for (part in c("lower", "upper")) {
          # where the incidence is 0, survival before 3.8 gives NA limits, later versions 0
          want <- unname(theirs[[part]][rows, k])
          want[is.na(want) & theirs$pstate[rows, k] == 0] <- 0
          expect_identical(unname(got[[part]][row, ]), want, label = paste(row, part))
        }
      }
    }
  }
  skip_if_not_installed("mstate")
  ebmt <- dataset("ebmt3", "mstate")
  tmat <- mstate::transMat(list(c(2, 3), 3, integer(0)), names = c("Tx", "PR", "RelDeath"))
  long <- mstate::msprep(time = c(NA, "prtime", "rfstime"), status = c(NA, "prstat", "rfsstat"),
                         data = ebmt, trans = tmat)
  strata <- survival::strata
  cox <- survival::coxph(Surv(Tstart, Tstop, status) ~ strata(trans), data = long, method = "breslow")
  msf <- mstate::msfit(cox, trans = tmat)
  at <- c(0, 10, 100, 365.25, 1000, 2824)
  for (predt in c(0, 100)) {
    pt <- mstate::probtrans(msf, predt = predt)
    own <- summary(pt, times = at[at >= predt], extend = TRUE)[[1]]
    set <- as_curves(pt)
    got <- cif_at(set, at[at >= predt], limits = TRUE)
    tx <- survival_at(as_curves(pt, state = "Tx"), at[at >= predt], limits = TRUE)
    for (part in c("lower", "upper")) {
      expect_identical(unname(got[[part]]["PR: 1", ]), own[[paste0(part, 2)]])
      expect_identical(unname(got[[part]]["RelDeath: 1", ]), own[[paste0(part, 3)]])
      expect_identical(unname(tx[[part]][1, ]), own[[paste0(part, 1)]])
    }
  }
  # msfit with its variance: the limits of probtrans() of it
  expect_identical(as_curves(msf), as_curves(mstate::probtrans(msf, predt = 0)))
  expect_false(is.null(as_curves(msf)$PR$lower))
})
