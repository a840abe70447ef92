test_that("closed forms: the exponential forgets, the uniform shrinks, the step rescales", {
  quiet_past_followup()   # the tails past the last time point are what is tested
  rate <- 0.3
  grid <- seq(0.5, 12, by = 0.5)
  expo <- as_curves(rbind(e = exp(-rate * grid)), times = grid)
  probs <- c(0.1, 0.5, 0.9)
  for (t0 in c(2, 2.3)) {                     # on the grid and between grid times
    alive <- conditional_curves(expo, t0, "const_haz")
    expect_identical(alive$origin, t0)
    expect_identical(alive$times, grid[grid > t0])
    s <- c(0, 0.1, 1, 4.75, 20)               # beyond the grid too
    expect_equal(survival_at(alive, t0 + s, "const_haz")[1, ], exp(-rate * s), tolerance = 1e-13,
                 ignore_attr = TRUE)
    # memoryless: the unconditional curve at the times left
    expect_equal(unname(survival_at(alive, t0 + s, "const_haz")), unname(survival_at(expo, s, "const_haz")),
                 tolerance = 1e-13)
    expect_equal(unname(hazard_at(alive, t0 + s, "const_haz")[1, ]), rep(rate, 5), tolerance = 1e-12)
    expect_equal(unname(survival_quantile(alive, probs, "const_haz")[1, ]), -log(1 - probs) / rate,
                 tolerance = 1e-12)
    expect_equal(unname(restricted_mean(alive, c(t0, t0 + 3, Inf), "const_haz")[1, ]),
                 c(0, (1 - exp(-rate * 3)) / rate, 1 / rate), tolerance = 1e-12)
    # draws in absolute time: t0 plus the exponential's inverse of the same uniforms
    set.seed(7)
    u <- runif(5)
    set.seed(7)
    expect_equal(sample_event_times(alive, "const_haz", size = 5)[1, ], t0 - log(u) / rate, tolerance = 1e-12)
  }

  # uniform on (0, 10): given survival to t0, uniform on (t0, 10)
  grid <- 1:9
  unif <- as_curves(rbind(1 - grid / 10), times = grid)
  for (t0 in c(3, 4.4)) {
    alive <- conditional_curves(unif, t0, "const_dens")
    at <- c(t0, 5, 7.5, 9.5, 10, 12)
    expect_equal(unname(survival_at(alive, at, "const_dens")[1, ]), pmax(0, (10 - at) / (10 - t0)), tolerance = 1e-14)
    expect_equal(unname(density_at(alive, 5.5, "const_dens")[1, 1]), 1 / (10 - t0), tolerance = 1e-14)
    expect_equal(unname(survival_quantile(alive, probs, "const_dens")[1, ]), probs * (10 - t0), tolerance = 1e-13)
    expect_equal(unname(restricted_mean(alive, c(7, Inf), "const_dens")[1, ]),
                 c((7 - t0) - (7 - t0)^2 / (2 * (10 - t0)), (10 - t0) / 2), tolerance = 1e-13)
  }

  # a step: 0.8 from 1, 0.5 from 2, 0.2 from 4; given survival to 1.5 the
  # steps are 0.625 and 0.25, the residual median 2.5, the mean residual life
  # to 5: 0.5 + 2 * 0.625 + 0.25
  step <- as_curves(rbind(c(0.8, 0.5, 0.2)), times = c(1, 2, 4))
  alive <- conditional_curves(step, 1.5, "const_surv")
  expect_identical(unname(survival_at(alive, c(1.5, 1.9, 2, 3.9, 4, 9))[1, ]), c(1, 1, 0.625, 0.625, 0.25, 0.25))
  expect_identical(unname(survival_quantile(alive, c(0.3, 0.5, 0.8), "const_surv")[1, ]), c(0.5, 2.5, Inf))
  expect_equal(unname(restricted_mean(alive, 5, "const_surv")[1, 1]), 0.5 + 2 * 0.625 + 0.25)
})

test_that("conditional curves are the curve divided by its value at t0, under the method they were made with", {
  quiet_past_followup()   # the tails past the last time point are what is tested
  set.seed(11)
  n <- 6
  times <- c(0.5, 1, 2.5, 3, 4.5, 6)
  s <- random_curves(n, length(times))
  s[2, 4] <- NA                                # spoils what depends on it, nothing else
  s[3, ] <- c(s[3, 1:2], 0, 0, 0, 0)           # dead by t0 = 2.5: 0 / 0
  rownames(s) <- letters[1:n]
  cv <- as_curves(s, times = times)
  at <- c(2.5, 2.7, 3, 3.2, 6, 8.5)
  for (method in methods) {
    for (t0 in c(0, 0.2, 2.5, 2.7, 5)) {
      label <- sprintf("%s, t0 = %s", method, t0)
      alive <- conditional_curves(cv, t0, method)
      expect_identical(rownames(alive$values), letters[1:n])
      s0 <- survival_at(cv, t0, method)[, 1]
      # rows without missing values that do not reach 0; the others below
      ok <- !apply(is.na(s) | s == 0, 1, any)
      nt <- at[at >= t0]
      expect_equal(survival_at(alive, nt, method)[ok, ], survival_at(cv, nt, method)[ok, ] / s0[ok],
                   tolerance = 1e-13, label = label)
      # densities scale and hazards do not change, but at a grid time at the
      # origin, where the conditional curves' rates are those of the interval
      # after it
      later <- nt[!(nt == t0 & t0 %in% times)]
      expect_equal(density_at(alive, later, method)[ok, ], density_at(cv, later, method)[ok, ] / s0[ok],
                   tolerance = 1e-13, label = label)
      expect_equal(hazard_at(alive, later, method)[ok, ], hazard_at(cv, later, method)[ok, ],
                   tolerance = 1e-12, label = label)
      # residual quantiles: where the curve gets down to (1 - p) S(t0), minus t0
      for (p in c(0.2, 0.5)) {
        whole <- diag(survival_quantile(s[ok, , drop = FALSE], times, 1 - (1 - p) * s0[ok], method))
        expect_equal(unname(survival_quantile(alive, p, method)[ok, 1]), unname(whole - t0),
                     tolerance = 1e-12, label = label)
      }
      # restricted mean residual life: the area beyond t0, over S(t0)
      tau <- c(t0 + 0.3, 7)
      expect_equal(restricted_mean(alive, tau, method)[ok, ],
                   ((restricted_mean(cv, tau, method) - restricted_mean(cv, t0, method)[, 1]) / s0)[ok, ],
                   tolerance = 1e-12, label = label)
      expect_identical(unname(restricted_mean(alive, t0, method)[-3, 1]), rep(0, n - 1))
    }
    # the row dead by t0 is NaN (but 1 at t0, as every curve at its origin,
    # and up to the next grid time as a step),
    # the row with an NA after t0 is NA from there on, and its NA before t0
    # no longer matters
    alive <- conditional_curves(cv, 2.5, method)
    expect_true(all(is.nan(alive$values["c", ])))
    expect_identical(survival_at(alive, c(2.5, 2.6, 3), method)["c", ],
                     c(`2.5` = 1, `2.6` = if (method == "const_surv") 1 else NaN, `3` = NaN))
    expect_false(anyNA(survival_quantile(conditional_curves(cv, 4.5, method), c(0.2, 0.9), method)["b", ]))
    expect_identical(is.na(survival_at(alive, c(2.6, 3.5), method)["b", ]), c(`2.6` = method == "const_dens" || method == "const_haz", `3.5` = TRUE))
    # conditioning twice is conditioning once on the later time
    expect_equal(conditional_curves(conditional_curves(cv, 0.7, method), 2.7, method)$values,
                 conditional_curves(cv, 2.7, method)$values, tolerance = 1e-13)
  }
  # S(t0) between grid times depends on the method, at a grid time it does not
  expect_false(isTRUE(all.equal(conditional_curves(cv, 2.7, "const_dens")$values,
                                conditional_curves(cv, 2.7, "const_haz")$values)))
  expect_identical(conditional_curves(cv, 2.5, "const_dens")$values, conditional_curves(cv, 2.5, "const_haz")$values)
  expect_identical(unname(conditional_curves(cv, 2.5, "const_surv")$values), unname(s[, 4:6] / s[, 3]))
})

test_that("survfit with start.time: survfit's own conditional curves, summary(), quantile() and rmean", {
  quiet_past_followup()   # evaluated past the end of follow-up on purpose
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  lung <- survival::lung
  # The start time ignored made the curve run from time 0: 0.997 at day 90.
  late <- survival::survfit(Surv(time, status) ~ 1, data = lung, start.time = 180.5)
  cv <- as_curves(late)
  expect_identical(cv$origin, 180.5)
  for (method in methods) {
    expect_identical(unname(survival_at(cv, 180.5, method)[1, ]), 1)
    expect_error(survival_at(cv, 90, method), "`new_times` must not come before the curves' origin, 180.5",
                 fixed = TRUE, class = "lumevita_argument_error")
  }
  # survfit's values are KM(t) / KM(t0) at its times after t0
  km <- survival::survfit(Surv(time, status) ~ 1, data = lung)
  given <- conditional_curves(as_curves(km), 180.5, "const_surv")
  expect_identical(given$times, late$time)
  expect_equal(given$values, cv$values, tolerance = 1e-14)
  expect_null(given$lower)
  # under the other methods S(180.5) lies between KM(180) and KM(181)
  for (method in c("const_dens", "const_haz")) {
    ratio <- survival_at(as_curves(km), 180.5, method)[1, 1] / survival_at(as_curves(km), 180.5)[1, 1]
    expect_true(ratio < 1)
    expect_equal(conditional_curves(as_curves(km), 180.5, method)$values * ratio, cv$values, tolerance = 1e-14)
  }
  at <- c(180.5, 200, 365.25, 700, 1100)
  expect_identical(unname(survival_at(cv, at, limits = TRUE)$estimate[1, ]), summary(late, times = at, extend = TRUE)$surv)
  expect_identical(unname(survival_at(cv, at, limits = TRUE)$lower[1, ]), summary(late, times = at, extend = TRUE)$lower)
  # survival reports quantiles in absolute time, lumevita the time left
  probs <- c(0.25, 0.5, 0.75, 0.9)
  theirs <- quantile(late, probs)
  ours <- survival_quantile(cv, probs, "const_surv", limits = TRUE)
  for (part in c("estimate", "lower", "upper")) {
    their <- unname(theirs[[if (part == "estimate") "quantile" else part]])
    our <- unname(ours[[part]][1, ]) + 180.5
    expect_identical(our[!is.na(their)], their[!is.na(their)])
    expect_true(all(our[is.na(their)] == Inf))
  }
  expect_true(anyNA(theirs$upper))
  # and its restricted mean from the start time up to an absolute horizon:
  # the time left from survival 3.8-4 on, the start time plus it before
  shift <- if (utils::packageVersion("survival") < "3.8-4") 180.5 else 0
  for (tau in c(365.25, 700)) {
    expect_equal(unname(restricted_mean(cv, tau, "const_surv")[1, 1]) + shift,
                 unname(summary(late, rmean = tau)$table[["rmean"]]), tolerance = 1e-13)
  }

  # strata share the start time; a Cox model's predictions keep theirs
  by_sex <- as_curves(survival::survfit(Surv(time, status) ~ sex, data = lung, start.time = 180.5))
  expect_identical(unname(vapply(by_sex, `[[`, 0, "origin")), c(180.5, 180.5))
  fit <- survival::coxph(Surv(time, status) ~ age, data = lung)
  nd <- data.frame(age = c(50, 70))
  cox <- as_curves(survival::survfit(fit, newdata = nd, start.time = 180.5))
  expect_identical(cox$origin, 180.5)
  expect_equal(cox$values, conditional_curves(as_curves(fit, newdata = nd), 180.5, "const_surv")$values,
               tolerance = 1e-13)
  common <- as_curves(survival::survfit(Surv(time, status) ~ sex, data = lung, start.time = 180.5), grid = "common")
  expect_identical(common$origin, 180.5)
  expect_identical(survival_at(common, at, limits = TRUE), survival_at(by_sex, at, limits = TRUE))

  # a start time where only censoring happens holds survival 1: the grid keeps it
  cens <- lung$time[lung$status == 1 & !(lung$time %in% lung$time[lung$status == 2])][1]
  at_cens <- as_curves(survival::survfit(Surv(time, status) ~ 1, data = lung, start.time = cens))
  expect_identical(at_cens$times[1], cens)
  expect_equal(unname(survival_at(at_cens, cens + c(0, 10), "const_haz")),
               unname(survival_at(conditional_curves(as_curves(km), cens, "const_haz"), cens + c(0, 10), "const_haz")),
               tolerance = 1e-14)
})

test_that("a start time at an event time: at risk there, the drop at it counted, as survival's summaries have it", {
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  colon <- survival::colon[survival::colon$etype == 2, ]
  # each data set at round start times where events happen
  cases <- list(list(survival::lung, 180, c(180, 181, 200, 365.25, 700, 1100)),
                list(survival::lung, 60, c(60, 100, 365)),
                list(survival::veteran, 100, c(100, 101.5, 200, 500, 1000)),
                list(survival::veteran, 30, c(30, 60, 90)),
                list(colon, 365, c(365, 366, 730.5, 1826.25, 3500)),
                list(colon, 730, c(730, 1000, 2000)))
  probs <- c(0.01, 0.1, 0.25, 0.5, 0.75)
  # survival's restricted mean of a start.time fit: the time left from 3.8-4 on, the start time plus it before
  old_rmean <- utils::packageVersion("survival") < "3.8-4"
  for (case in cases) {
    t0 <- case[[2]]
    label <- sprintf("start.time %s, %d subjects", t0, nrow(case[[1]]))
    fit <- survival::survfit(Surv(time, status) ~ 1, data = case[[1]], start.time = t0)
    expect_identical(fit$time[1], t0, label = label)
    expect_gt(fit$n.event[1], 0)
    cv <- as_curves(fit)
    v <- fit$surv[1]
    expect_identical(cv$origin, t0)
    expect_output(print(cv), sprintf("at risk at %s", t0), fixed = TRUE)
    # values and their limits as summary() gives them, the drop at t0 included
    at <- case[[3]]
    theirs <- summary(fit, times = at, extend = TRUE)
    ours <- suppressWarnings(survival_at(cv, at, limits = TRUE))
    for (part in c("surv", "lower", "upper")) {
      expect_identical(unname(ours[[if (part == "surv") "estimate" else part]][1, ]), theirs[[part]], label = label)
    }
    # the discrete hazard and the mass at t0: those of the drop, d / n
    expect_equal(unname(hazard_at(cv, t0)[1, 1]), fit$n.event[1] / fit$n.risk[1], tolerance = 1e-12)
    expect_identical(unname(density_at(cv, t0)[1, 1]), 1 - v)
    # quantiles in absolute time, as survival's quantile(); the drop reached at t0 itself
    their_q <- quantile(fit, probs)
    our_q <- suppressWarnings(survival_quantile(cv, probs, limits = TRUE))
    for (part in c("estimate", "lower", "upper")) {
      their <- unname(their_q[[if (part == "estimate") "quantile" else part]])
      our <- unname(our_q[[part]][1, ]) + t0
      expect_identical(our[!is.na(their)], their[!is.na(their)], label = paste(label, part))
      expect_true(all(our[is.na(their)] == Inf))
    }
    expect_identical(unname(survival_quantile(cv, (1 - v) / 2)[1, 1]), 0)
    # the restricted mean and its standard error, as print(fit, rmean = tau) has them
    for (tau in at[-1]) {
      table <- summary(fit, rmean = tau)$table
      rm <- suppressWarnings(restricted_mean(cv, tau, limits = TRUE))
      expect_equal(unname(rm$estimate[1, 1]) + if (old_rmean) t0 else 0, unname(table[["rmean"]]),
                   tolerance = 1e-13, label = label)
      expect_equal(unname(rm$se[1, 1]), unname(table[["se(rmean)"]]), tolerance = 1e-10, label = label)
    }
    # the same curve under the other methods: from the value after the drop
    for (method in c("const_dens", "const_haz")) {
      mid <- (t0 + cv$times[2]) / 2
      s <- unname(survival_at(cv, c(t0, mid, cv$times[2]), method)[1, ])
      expect_identical(s[c(1, 3)], cv$values[1, 1:2], ignore_attr = TRUE)
      expect_equal(s[2], if (method == "const_dens") mean(s[c(1, 3)]) else sqrt(s[1] * s[3]), tolerance = 1e-15)
    }
    # drawn times: the drop at t0 for the draws at or above S(t0)
    set.seed(3)
    u <- runif(200)
    set.seed(3)
    drawn <- sample_event_times(cv, size = 200)[1, ]
    expect_identical(drawn == t0, u >= v)
  }
  # conditioned on surviving t0: past the drop, the curve divided by S(t0)
  fit <- survival::survfit(Surv(time, status) ~ 1, data = survival::lung, start.time = 180)
  past <- conditional_curves(as_curves(fit), 180)
  expect_equal(unname(survival_at(past, c(200, 365))[1, ]),
               summary(fit, times = c(200, 365))$surv / fit$surv[1], tolerance = 1e-15)
})

test_that("every function on curves respects the origin", {
  alive <- conditional_curves(cv, 1.5, "const_dens")
  expect_output(print(alive), "survival curves of 2 subjects on 2 times from 2 to 4, const_dens, given survival to 1.5",
                fixed = TRUE)
  expect_identical(as_long(alive)$time, c(2, 4, 2, 4))
  clamped <- clamp_survival(alive)
  expect_identical(clamped$origin, 1.5)
  set <- new_curve_set(list(x = alive, y = conditional_curves(cv, 3, "const_dens")), "set")
  expect_identical(survival_at(set, c(3, 4), "const_dens"),
                   rbind(survival_at(set$x, c(3, 4), "const_dens"), survival_at(set$y, c(3, 4), "const_dens")),
                   ignore_attr = "dimnames")
  expect_identical(lapply(conditional_curves(set, 3.5, "const_haz"), `[[`, "origin"), list(x = 3.5, y = 3.5))
  # cumulative incidence with an origin: a step from it
  inc <- as_curves(rbind(c(0.1, 0.3)), times = c(2, 3), kind = "cif", origin = 1)
  expect_warning(at <- cif_at(inc, c(1, 2.5, 9)), class = "lumevita_extrapolation_warning")
  expect_identical(unname(at[1, ]), c(0, 0.1, 0.3))
  # curves given with their origin
  given <- as_curves(rbind(c(1, 0.5)), times = c(2, 4), origin = 2)
  expect_identical(unname(survival_at(given, c(2, 3, 4), "const_dens")[1, ]), c(1, 0.75, 0.5))
  expect_identical(colnames(survival_at(given, c(2 + 1 / 3, NA))), colnames(survival_at(surv, times, c(2 + 1 / 3, NA))))
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({ grDevices::dev.off(); unlink(file) }, add = TRUE)
  for (method in methods) expect_identical(plot(set, method = method), set)
  expect_identical(plot(alive, what = "hazard", method = "const_haz"), alive)

  cases <- list(
    list(quote(conditional_curves(cv, 1)), "`method` is missing: choose \"const_surv\", \"const_dens\" or \"const_haz\"."),
    list(quote(conditional_curves(cv, method = "const_haz")), "`t0` is missing: give the time survived."),
    list(quote(conditional_curves(cv, c(1, 2), "const_haz")), "`t0` must be a single number of at least 0, not a double vector of length 2."),
    list(quote(conditional_curves(cv, NA, "const_haz")), "`t0` must be a single number of at least 0, not NA."),
    list(quote(conditional_curves(cv, Inf, "const_haz")), "`t0` must be a finite number, not Inf."),
    list(quote(conditional_curves(cv, 4, "const_haz")),
         "`t0` must come before the curves' last time point, 4: beyond it they are only extrapolated; it is 4."),
    list(quote(conditional_curves(alive, 1, "const_haz")), "`t0` must not come before the curves' origin, 1.5; it is 1."),
    list(quote(conditional_curves(cif_cv, 1, "const_haz")), "`x` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(conditional_curves(surv, 1, "const_haz")), "`x` must be curves made by as_curves()."),
    list(quote(hazard_at(alive, c(2, 1), "const_haz")),
         "`new_times` must not come before the curves' origin, 1.5 (they are conditional on survival to it); new_times[2] is 1."),
    list(quote(density_at(alive, "a", "const_haz")), "`new_times` must be a numeric vector, not \"a\"."),
    list(quote(restricted_mean(alive, 1, "const_haz")),
         "`tau` must not come before the curves' origin, 1.5 (they are conditional on survival to it); tau[1] is 1."),
    list(quote(cif_at(inc, 0.5)),
         "`new_times` must not come before the curves' origin, 1 (they are conditional on survival to it); new_times[1] is 0.5."),
    list(quote(as_curves(surv, times = times, origin = -1)), "`origin` must be a single finite number of at least 0, not -1."),
    list(quote(as_curves(surv, times = times, origin = 2)), "`times` must not come before the origin, 2; times[1] is 1."),
    list(quote(as_curves(surv, times = times, origin = 1)),
         "`x` must hold survival 1 at its origin, time 1 (its first time), but row 1 holds 0.9.")
  )
  expect_argument_errors(cases)
})

test_that("conditioned within the last interval, the tail after the grid is the original last interval's", {
  quiet_past_followup()   # the tails past the last time point are what is tested
  one <- as_curves(rbind(c(0.9, 0.7, 0.4)), times = c(1, 2, 4))
  ulp <- conditional_curves(one, 4 - 4 * 2^-53, "const_dens")
  expect_equal(unname(survival_at(ulp, 6, "const_dens")[1, 1]), 0.25, tolerance = 1e-14)
  expect_equal(unname(survival_quantile(ulp, 0.5, "const_dens")[1, 1]), 4 / 3, tolerance = 1e-14)
  # a steep row that reaches 0 soon after the grid, a flat one, a shallow
  # one, a row at 0, a missing one; t0 on, near and within the last interval
  s <- rbind(steep = c(0.9, 0.5, 0.02), flat = c(0.9, 0.6, 0.6), shallow = c(0.95, 0.9, 0.899),
             zero = c(0.9, 0.5, 0), missing = c(0.9, NA, 0.5), first = c(1, 1, 1))
  cv <- as_curves(s, times = c(1, 2, 4))
  single <- as_curves(rbind(a = 0.8, b = 0.3), times = 2)      # the last interval runs from the origin
  after <- c(4, 4.01, 4.5, 5, 6, 8, 12, 50)
  cases <- list(                            # curves, t0, the times after the grid
    list(cv, 4 - 4 * 2^-53, after), list(cv, 4 - 1e-9, after), list(cv, 3.5, after), list(cv, 2, after),
    list(single, 2 - 2 * 2^-53, c(2, 2.5, 3, 5, 40)), list(single, 1, c(2, 2.5, 3, 5, 40))
  )
  for (method in methods) {
    for (case in cases) {
      label <- sprintf("%s, t0 = %s", method, format(case[[2]], digits = 17))
      alive <- conditional_curves(case[[1]], case[[2]], method)
      s0 <- survival_at(case[[1]], case[[2]], method)[, 1]
      want <- survival_at(case[[1]], case[[3]], method) / s0
      got <- survival_at(alive, case[[3]], method)
      expect_equal(is.na(got), is.na(want), label = label)
      ok <- is.finite(want)
      expect_equal(got[ok], want[ok], tolerance = 1e-13, label = label)
      # the grid times the curves had after t0 keep their values
      kept <- case[[1]]$times[case[[1]]$times > case[[2]]]
      expect_identical(alive$times[seq_along(kept)], kept, label = label)
    }
  }
})
