test_that("probability matrices are judged by range and, for curve kinds, by row order", {
  keys <- c("surv", "prob", "dens", "cdf", "cif", "haz")
  # rows of a one-row matrix, and the keys under which they pass
  cases <- list(
    list(c(1, 1, 0.5), c("surv", "prob", "dens", "haz")),
    list(c(0.5, 0.6), c("prob", "dens", "cdf", "cif", "haz")),
    list(c(0.2, 0.1), c("surv", "prob", "dens", "haz")),
    list(c(0.1, 0.1, 0.3), c("prob", "dens", "cdf", "cif", "haz")),
    list(c(0.9, 0.1), c("surv", "prob", "dens", "haz")),
    list(c(0, 1), c("prob", "dens", "cdf", "cif", "haz")),
    list(c(0.5, NaN, 0.9), keys),            # NaN passes and interrupts the order
    list(c(0.5, NA, 0.1), keys),
    list(1 + 1e-15, character(0)),
    list(-1e-300, character(0)),
    list(c(0.5, Inf), character(0)),
    list(-Inf, character(0)),
    list(c(0.3, -0), keys[keys != "cdf" & keys != "cif"])
  )
  for (case in cases) {
    for (key in keys) {
      expect_identical(c_assert_prob_matrix(row_mat(case[[1]]), key), key %in% case[[2]],
                       label = paste(key, deparse(case[[1]])))
    }
  }
  # order only between neighbours within a row, never down a column
  expect_true(c_assert_prob_matrix(rbind(c(0.2, 0.1), c(0.9, 0.8)), "surv"))
  expect_false(c_assert_prob_matrix(rbind(c(0.2, 0.1), c(0.8, 0.9)), "surv"))
  expect_false(c_assert_prob_matrix(rbind(c(0.2, 0.1), c(0.8, 0.9), c(0.2, 0.1)), "surv"))
  # a failure in a late row and column is still found
  big <- matrix(0.5, 1000, 50)
  expect_true(c_assert_prob_matrix(big, "cdf"))
  big[999, 50] <- 0.4
  expect_false(c_assert_prob_matrix(big, "cdf"))
  expect_true(c_assert_prob_matrix(big, "prob"))
})

test_that("on random matrices the kinds agree with base R's reading of the rules", {
  # in [0, 1] (NaN and NA pass); for survival no step up along a row, for
  # cdf and cif no step down (a step from or to a missing value is none)
  set.seed(9)
  pool <- c(0, neg_zero, 1, 0.3, 0.3, 0.7, 0.7, 1 + 1e-15, -1e-300, NaN, NA, Inf, -Inf)
  for (k in 1:100) {
    m <- matrix(sample(pool, 6, replace = TRUE), sample(1:3, 1))
    # two in three are curves that pass their order tests, but for their NaN
    if (k %% 3 != 2) {
      nan <- is.na(m)
      m <- t(apply(replace(m, nan, 0.5), 1, sort, decreasing = k %% 3 == 1))
      m[nan] <- NaN
    }
    in_range <- !any(m < 0 | m > 1, na.rm = TRUE)
    steps <- m[, -1, drop = FALSE] - m[, -ncol(m), drop = FALSE]
    want <- c(surv = in_range && !any(steps > 0, na.rm = TRUE), prob = in_range, dens = in_range,
              cdf = in_range && !any(steps < 0, na.rm = TRUE), cif = in_range && !any(steps < 0, na.rm = TRUE),
              haz = in_range)
    got <- vapply(names(want), function(key) c_assert_prob_matrix(m, key), NA)
    expect_identical(got, want, label = deparse(m))
  }
})

test_that("empty matrices are valid, unknown kinds are errors whatever the matrix", {
  for (key in c("surv", "prob", "dens", "cdf", "cif", "haz")) {
    expect_true(c_assert_prob_matrix(matrix(numeric(0), 0, 3), key))
    expect_true(c_assert_prob_matrix(matrix(numeric(0), 3, 0), key))
  }
  for (key in c("Surv", "surv ", " surv", "NA", "", "survival")) {
    expect_error(c_assert_prob_matrix(matrix(numeric(0), 0, 3), key), "Unknown type.",
                 fixed = TRUE, class = "Rcpp::exception")
  }
})

clamp_warning <- "Survival values outside [0,1] beyond tolerance; values were clamped."

test_that("clamping follows eps and warns once beyond the tolerance", {
  # value, clamped value, warns (eps = 0.01, tol = 0.1)
  cases <- list(
    list(0.5, 0.5, FALSE), list(1, 1, FALSE), list(0.01, 0.01, FALSE),
    list(0, 0.01, FALSE), list(-0.05, 0.01, FALSE), list(1.05, 1, FALSE),
    list(1.2, 1, TRUE), list(-0.2, 0.01, TRUE), list(-0.1, 0.01, FALSE),
    list(1.1, 1, FALSE), list(Inf, 1, TRUE), list(-Inf, 0.01, TRUE),
    list(NaN, NaN, FALSE), list(NA_real_, NA_real_, FALSE)
  )
  for (case in cases) {
    m <- matrix(case[[1]])
    if (case[[3]]) {
      expect_warning(r <- c_clamp_surv(m, 0.01, 0.1), clamp_warning, fixed = TRUE)
    } else {
      expect_silent(r <- c_clamp_surv(m, 0.01, 0.1))
    }
    expect_identical(r, matrix(case[[2]]), label = format(case[[1]]))
  }
  # one warning for many violations
  m <- matrix(c(2, -3, 5, 0.5), 2)
  w <- 0
  withCallingHandlers(c_clamp_surv(m, 0.01, 0.1),
                      warning = function(cnd) { w <<- w + 1; invokeRestart("muffleWarning") })
  expect_identical(w, 1)
  expect_identical(m, matrix(c(1, 0.01, 1, 0.5), 2))
})

test_that("clamping corners: NaN tol and eps, eps above 1, no elements", {
  expect_silent(r <- c_clamp_surv(matrix(c(-5, 5)), 0.01, NaN))
  expect_identical(r, matrix(c(0.01, 1)))
  expect_identical(suppressWarnings(c_clamp_surv(matrix(c(-5, 0.5, 5)), NaN, 0.1)), matrix(c(-5, 0.5, 1)))
  # with eps above 1: values above 1 become 1 first, every other value eps
  expect_identical(suppressWarnings(c_clamp_surv(matrix(c(-5, 0.5, 1, 1.5, 5)), 2, 0.1)), matrix(c(2, 2, 2, 1, 1)))
  expect_silent(r <- c_clamp_surv(matrix(numeric(0), 0, 4), 0.01, 0.1))
  expect_identical(r, matrix(numeric(0), 0, 4))
})

test_that("a double matrix is clamped in place and returned; other types are not touched", {
  m <- matrix(c(-1, 0.5, 2, 0.2), 2, dimnames = list(c("a", "b"), c("t1", "t2")))
  attr(m, "note") <- "kept"
  alias <- m
  r <- suppressWarnings(c_clamp_surv(m, 0.01, 0.1))
  expected <- matrix(c(0.01, 0.5, 1, 0.2), 2, dimnames = dimnames(m))
  attr(expected, "note") <- "kept"
  expect_identical(m, expected)
  expect_identical(alias, expected)
  expect_identical(r, expected)
  expect_identical(tracemem(r), tracemem(m))  # the very same object
  untracemem(m)

  mi <- matrix(c(-1L, 2L), 1)
  ri <- suppressWarnings(c_clamp_surv(mi, 0.01, 0.1))
  expect_identical(mi, matrix(c(-1L, 2L), 1))
  expect_identical(ri, matrix(c(0.01, 1), 1))
})

# (That such failing calls leak nothing is tested with the other failing calls
# in test-bridge.R.)
test_that("under options(warn = 2) the warning is an R error and the matrix is still clamped", {
  m <- matrix(c(-1, 2), 1)
  withr_warn <- options(warn = 2)
  on.exit(options(withr_warn))
  cnd <- condition_of(c_clamp_surv(m, 0.01, 0.1))
  expect_s3_class(cnd, "error")
  expect_match(conditionMessage(cnd), "values were clamped", fixed = TRUE)
  expect_identical(m, matrix(c(0.01, 1), 1))
})
