test_that("as_long: one row per subject and time, back to the matrix it came from", {
  nt <- c(0.5, 3, 1 / 3)
  res <- survival_at(surv, times, nt, "const_haz")
  long <- as_long(res)
  expect_identical(names(long), c("subject", "time", "value"))
  expect_identical(long$subject, rep(c("a", "b"), each = 3))
  expect_identical(long$time, rep(nt, 2))   # column names read back exactly
  back <- matrix(long$value, nrow = 2, byrow = TRUE, dimnames = list(unique(long$subject), colnames(res)))
  expect_identical(back, res)
  # curves keep their times
  sorted <- survival_at(surv, times, sort(nt), "const_haz")
  expect_identical(as_long(as_curves(sorted, times = sort(nt)))$time, rep(sort(nt), 2))
  expect_identical(as.data.frame(cv), as_long(cv))
  expect_identical(as_long(cv)$value, as.vector(t(surv)))
  expect_identical(nrow(as_long(matrix(numeric(0), 2, 0))), 0L)

  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5))), "stratum")
  sl <- as_long(set)
  expect_identical(names(sl), c("stratum", "subject", "time", "value"))
  expect_identical(sl$stratum, rep(c("one", "two"), c(6, 3)))
  expect_identical(sl$time, c(times, times, 2, 3, 5))
  expect_identical(as.data.frame(set), sl)

  expect_error(as_long(unname(surv)), "`x` must have its columns named by their times (",
               fixed = TRUE, class = "lumevita_argument_error")
  expect_error(as_long(`colnames<-`(surv, c("1", "b", "3"))), "named by their times",
               class = "lumevita_argument_error")
})


test_that("as_long: the origin of each curve, added where the times do not start at 0", {
  # the value added is the one the package gives at time 0, under every method
  for (method in methods) {
    long <- as_long(cv, origin = TRUE)
    expect_identical(long$time, rep(c(0, times), 2))
    expect_identical(long$value, as.vector(t(survival_at(cv, c(0, times), method))))
  }
  expect_identical(as_long(cif_cv, origin = TRUE)$value, as.vector(t(cif_at(cif_cv, c(0, times)))))
  expect_identical(as_long(cv, origin = FALSE), as_long(cv))
  # a grid that starts at 0 already has it
  from_zero <- as_curves(cbind(1, surv), times = c(0, times))
  expect_identical(as_long(from_zero, origin = TRUE), as_long(from_zero))
  # sets: each member its own; no subject, no origin; no time, the origin alone
  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5)),
                            none = as_curves(surv[0, , drop = FALSE], times = times)), "stratum")
  sl <- as_long(set, origin = TRUE)
  expect_identical(sl$time, c(0, times, 0, times, 0, 2, 3, 5))
  expect_identical(sl$value, c(1, surv[1, ], 1, surv[2, ], 1, surv[1, ]))
  expect_identical(sl$stratum, rep(c("one", "two"), c(8, 4)))
  timeless <- as_curves(matrix(numeric(0), 2, 0), times = numeric(0))
  expect_identical(as_long(timeless, origin = TRUE),
                   data.frame(subject = c("1", "2"), time = c(0, 0), value = c(1, 1)))

  # a matrix does not say what it holds: the value at time 0 is given
  res <- survival_at(surv, times, c(3, 0.5), "const_dens")
  long <- as_long(res, origin = 1)
  expect_identical(long$time, rep(c(0, 3, 0.5), 2))
  expect_identical(long$value, as.vector(t(survival_at(surv, times, c(0, 3, 0.5), "const_dens"))))
  at_zero <- survival_at(surv, times, c(3, 0, 0.5), "const_dens")
  expect_identical(as_long(at_zero, origin = 1), as_long(at_zero))
  cif_res <- cif_at(1 - surv, times, c(1, 5))
  expect_identical(as_long(cif_res, origin = 0L)$value, as.vector(t(cif_at(1 - surv, times, c(0, 1, 5)))))
  expect_identical(nrow(as_long(survival_at(surv[0, , drop = FALSE], times, 1, "const_surv"), origin = 1)), 0L)
})

test_that("as_long: summaries name their column by what it holds", {
  probs <- survival_quantile(surv, times, c(0.25, 0.5), "const_haz")
  horizons <- restricted_mean(surv, times, c(3, Inf), "const_dens")
  set.seed(3)
  draws <- sample_event_times(surv, times, "const_surv", size = 3)
  cases <- list(
    list(x = probs, key = "probability", at = c(0.25, 0.5)),
    list(x = horizons, key = "horizon", at = c(3, Inf)),
    list(x = draws, key = "draw", at = 1:3),
    list(x = `colnames<-`(draws, c("a", "b", "c")), key = "draw", at = 1:3)
  )
  for (case in cases) {
    long <- as_long(case$x, key = case$key)
    expect_identical(names(long), c("subject", case$key, "value"))
    expect_identical(long[[case$key]], rep(case$at, 2))
    expect_identical(long$value, as.vector(t(case$x)))
    expect_identical(long$subject, rep(c("a", "b"), each = length(case$at)))
  }
  # the name of the column dimension, where a result carries one, is the default
  named <- probs
  names(dimnames(named)) <- c("", "probability")
  expect_identical(as_long(named), as_long(probs, key = "probability"))
  names(dimnames(named)) <- c("", "month")
  expect_identical(names(as_long(named)), c("subject", "time", "value"))
  # results over time stay as they were
  expect_identical(as_long(survival_at(surv, times, 1, "const_surv"), key = "time"),
                   data.frame(subject = c("a", "b"), time = 1, value = unname(surv[, 1])))

  cases <- list(
    list(quote(as_long(probs, key = "times")),
         "`key` must be one of \"time\", \"probability\", \"horizon\" or \"draw\", not \"times\"."),
    list(quote(as_long(draws)),
         "`x` must have its columns named by their times (for sampled event times, give key = \"draw\")."),
    list(quote(as_long(draws, key = "horizon")), "`x` must have its columns named by their horizons."),
    list(quote(as_long(probs, key = "probability", origin = 1)),
         "`origin` adds a value at time 0: it needs `key = \"time\"`, not \"probability\"."),
    list(quote(as_long(probs, origin = TRUE)),
         "`origin` must be FALSE or, for a matrix, the value at time 0 to add (1 for survival, 0 for cumulative incidence), not TRUE."),
    list(quote(as_long(probs, origin = NA_real_)),
         "`origin` must be FALSE or, for a matrix, the value at time 0 to add (1 for survival, 0 for cumulative incidence), not NA."),
    list(quote(as_long(cv, origin = 1)), "`origin` must be TRUE or FALSE, not 1."),
    list(quote(as_long(cv, key = "time")), "unused argument: `key`."),
    list(quote(as_long(set, origin = NA)), "`origin` must be TRUE or FALSE, not NA.")
  )
  set <- new_curve_set(list(one = cv), "stratum")
  expect_argument_errors(cases)
})

test_that("as_long: a stratified multi-state fit gives stratum and state columns", {
  skip_if_not_installed("survival")
  ms <- survival::survfit(survival::Surv(etime, event) ~ sex, data = mgus_events())
  cif <- as_curves(ms)
  long <- as_long(cif, origin = TRUE)
  expect_identical(names(long), c("stratum", "state", "subject", "time", "value"))
  for (name in names(cif)) {
    rows <- long$subject == name
    expect_identical(unique(paste0(long$stratum[rows], ", ", long$state[rows])), name)
    expect_identical(long$value[rows], as.vector(cif_at(cif[[name]], c(0, cif[[name]]$times))))
  }
  expect_setequal(unique(long$stratum), c("sex=F", "sex=M"))
  expect_setequal(unique(long$state), c("pcm", "death"))
  # one stratum: the states alone
  one <- as_long(as_curves(survival::survfit(survival::Surv(etime, event) ~ 1, data = mgus_events())))
  expect_identical(names(one), c("state", "subject", "time", "value"))
  expect_setequal(unique(one$state), c("pcm", "death"))
  # a set made otherwise keeps its one column
  sub <- new_curve_set(unclass(cif)[2:3], "set")
  expect_identical(names(as_long(sub))[1:2], c("set", "subject"))
})

test_that("as_long: curves conditional on survival to a time start from it, not from time 0", {
  alive <- conditional_curves(cv, 1.5, "const_haz")
  inc <- as_curves(rbind(p = c(0.1, 0.3)), times = c(2, 3), kind = "cif", origin = 1)
  on_origin <- as_curves(rbind(q = c(1, 0.5)), times = c(2, 4), origin = 2)
  cases <- list(                           # curves, the first time and value of each subject
    list(alive, 1.5, 1), list(inc, 1, 0), list(on_origin, 2, 1), list(cv, 0, 1)
  )
  for (case in cases) {
    x <- case[[1]]
    long <- as_long(x, origin = TRUE)
    first <- !duplicated(long$subject)
    expect_identical(long$time[first], rep(case[[2]], nrow(x)))
    expect_identical(long$value[first], rep(case[[3]], nrow(x)))
    # the point added is the one the curves give at their origin
    rest <- long[long$time > case[[2]], ]
    expect_identical(rest$time, rep(x$times[x$times > case[[2]]], nrow(x)))
  }
  expect_identical(nrow(as_long(on_origin, origin = TRUE)), 2L)    # the origin is a grid time already
  set <- new_curve_set(list(a = alive, b = conditional_curves(cv, 3, "const_dens")), "set")
  sl <- as_long(set, origin = TRUE)
  expect_identical(sl$time[!duplicated(paste(sl$set, sl$subject))], c(1.5, 1.5, 3, 3))

  skip_if_not_installed("survival")
  late <- survival::survfit(survival::Surv(time, status) ~ 1, data = survival::lung, start.time = 180.5)
  long <- as_long(as_curves(late), origin = TRUE)
  expect_identical(long$time[1:2], c(180.5, late$time[1]))
  expect_identical(long$value[1], 1)
})
