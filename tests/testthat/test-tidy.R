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

  expect_error(as_long(unname(surv)), "`x` must have its columns named by their times.",
               fixed = TRUE, class = "lumevita_argument_error")
  expect_error(as_long(`colnames<-`(surv, c("1", "b", "3"))), "named by their times",
               class = "lumevita_argument_error")
})

