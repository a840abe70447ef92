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
  expect_null(as_curves(fit, newdata = nd)$upper)   # the adapter asks for no standard errors

  ms <- survival::survfit(Surv(etime, event) ~ 1, data = mgus_events())
  pcm <- as_curves(ms, state = "pcm")
  k <- match("pcm", ms$states)
  expect_identical(unname(pcm$lower[1, ]), ms$lower[, k])
  expect_identical(unname(pcm$upper[1, ]), ms$upper[, k])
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
