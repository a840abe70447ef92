# Running products and sums in plain double precision (cumprod and cumsum
# accumulate in long double, so they can differ in the last bit).
running <- function(m, op) t(apply(m, 1, function(r) Reduce(op, r, accumulate = TRUE)))

test_that("discrete hazards and densities accumulate left to right", {
  set.seed(1)
  h <- matrix(runif(5 * 7), 5)
  h[2, 3] <- 1      # survival 0 from there on
  h[3, 2] <- 1.5    # a negative factor
  h[4, 5] <- NaN    # NaN from there on, other rows untouched
  h[5, 1] <- -0.25
  expect_identical(c_disc_haz_to_surv_mat(h), running(1 - h, `*`))
  f <- h / 4
  expect_identical(c_disc_dens_to_surv_mat(f), 1 - running(f, `+`))
  expect_identical(c_disc_haz_to_surv_mat(matrix(0, 2, 3)), matrix(1, 2, 3))
  expect_identical(c_disc_dens_to_surv_mat(matrix(0, 2, 3)), matrix(1, 2, 3))
  expect_identical(c_disc_haz_to_surv_mat(row_mat(0.3)), row_mat(0.7))
  expect_identical(c_disc_dens_to_surv_mat(row_mat(0.6, 0.7)), row_mat(0.4, 1 - (0.6 + 0.7)))
  expect_true(all(is.nan(c_disc_haz_to_surv_mat(h)[4, 5:7])))
})

test_that("discrete conversions keep empty shapes, drop names and leave the input alone", {
  for (fun in list(c_disc_haz_to_surv_mat, c_disc_dens_to_surv_mat)) {
    expect_identical(fun(matrix(numeric(0), 0, 3)), matrix(numeric(0), 0, 3))
    expect_identical(fun(matrix(numeric(0), 2, 0)), matrix(numeric(0), 2, 0))
    m <- matrix(c(0.1, 0.2), 1, dimnames = list("a", c("x", "y")))
    copy <- m + 0
    r <- fun(m)
    expect_identical(m, copy)
    expect_null(dimnames(r))
  }
})

test_that("continuous conversions integrate from time 0, by right ends or by trapezoids", {
  times <- c(0.5, 1, 2.5, 4)
  v <- rbind(c(0.2, 0.4, 0.1, 0.3), c(1, 0, 2, NaN), c(-0.1, Inf, 0.5, 0.5))
  d <- diff(c(0, times))
  right <- running(sweep(v, 2, d, `*`), `+`)
  trap_step <- function(r) {
    a <- r[1] * d[1]
    for (j in 2:length(r)) a[j] <- a[j - 1] + (r[j - 1] + r[j]) * 0.5 * d[j]
    a
  }
  trap <- t(apply(v, 1, trap_step))
  expect_identical(c_cont_haz_to_surv_mat(v, times, FALSE), exp(-right))
  expect_identical(c_cont_haz_to_surv_mat(v, times, TRUE), exp(-trap))
  expect_identical(c_cont_dens_to_surv_mat(v, times, FALSE), 1 - right)
  expect_identical(c_cont_dens_to_surv_mat(v, times, TRUE), 1 - trap)
  # extra times do nothing
  expect_identical(c_cont_haz_to_surv_mat(v, c(times, 10, 20), TRUE), exp(-trap))
})

test_that("independent routes: integrate() of the rates the two rules take", {
  # by right ends a rate constant on each interval at its right end's value;
  # by trapezoids the first value from 0 to the first time, then the straight
  # line between values: integrated piece by piece from time 0
  set.seed(2)
  times <- cumsum(runif(8, 0.2, 1))
  v <- matrix(runif(3 * 8, 0, 2), 3)
  for (i in 1:3) {
    right <- stats::stepfun(times, c(v[i, ], v[i, 8]), right = TRUE)
    line <- function(t) ifelse(t <= times[1], v[i, 1], approx(times, v[i, ], xout = t)$y)
    edges <- c(0, times)
    for (trapezoid in c(FALSE, TRUE)) {
      rate <- if (trapezoid) line else right
      A <- cumsum(vapply(1:8, function(k) integrate(rate, edges[k], edges[k + 1], rel.tol = 1e-12)$value, 0))
      label <- paste("row", i, if (trapezoid) "trapezoid")
      expect_close(c_cont_haz_to_surv_mat(v[i, , drop = FALSE], times, trapezoid), rbind(exp(-A)), 1e-12, label)
      expect_close(continuous_to_survival(v[i, , drop = FALSE], times, "density", trapezoid), rbind(1 - A), 1e-12, label)
    }
  }
})

test_that("continuous conversions: worked values and IEEE corners", {
  m <- row_mat(1, 3)
  expect_identical(c_cont_haz_to_surv_mat(m, c(1, 2), FALSE), row_mat(exp(-1), exp(-(1 + 3))))
  expect_identical(c_cont_haz_to_surv_mat(m, c(1, 2), TRUE), row_mat(exp(-1), exp(-(1 + 2))))
  # a constant hazard rate is the exponential distribution
  r <- 0.3
  tt <- c(0.5, 1, 2, 3.5, 7)
  expect_equal(c_cont_haz_to_surv_mat(matrix(r, 1, 5), tt, TRUE), row_mat(exp(-r * tt)), tolerance = 1e-14)
  # time 0 first: survival 1 whatever the value
  expect_identical(c_cont_haz_to_surv_mat(matrix(c(5, -2), 2), 0, FALSE), matrix(1, 2))
  # decreasing times make survival rise
  s <- c_cont_haz_to_surv_mat(row_mat(1, 1), c(2, 1), FALSE)
  expect_gt(s[2], s[1])
  # a NaN time spoils every row from its column on
  s <- c_cont_dens_to_surv_mat(matrix(0.1, 2, 3), c(1, NaN, 3), FALSE)
  expect_true(all(is.nan(s[, 2:3])) && !anyNA(s[, 1]))
  # +Inf hazard over a positive length: survival 0 from there on
  expect_identical(c_cont_haz_to_surv_mat(row_mat(0.1, Inf, 0.2), 1:3, FALSE)[2:3], c(0, 0))
})

test_that("continuous conversions refuse a times shorter than the columns, before reading it", {
  for (fun in list(c_cont_haz_to_surv_mat, c_cont_dens_to_surv_mat)) {
    for (rows in c(0, 2)) {
      m <- matrix(0.1, rows, 3)
      expect_error(fun(m, c(1, 2), TRUE),
                   "times has length 2 but mat has 3 columns: each column needs its time.",
                   fixed = TRUE, class = "Rcpp::exception")
    }
    expect_identical(fun(matrix(0.1, 0, 3), 1:3, TRUE), matrix(numeric(0), 0, 3))
    expect_identical(fun(matrix(numeric(0), 2, 0), numeric(0), FALSE), matrix(numeric(0), 2, 0))
  }
})

test_that("an infinite hazard or density at a first time 0: survival 1 there, the integral after", {
  # the Weibull with shape 0.5 and scale 2: hazard and density are infinite
  # at 0, the cumulative hazard (t / 2)^0.5 finite
  shape <- 0.5
  scale <- 2
  times <- seq(0, 20, by = 0.01)
  H <- (times / scale)^shape
  haz <- shape / scale * (times / scale)^(shape - 1)
  dens <- haz * exp(-H)
  first <- times[2]
  for (trapezoid in c(FALSE, TRUE)) {
    for (from in c("hazard", "density")) {
      v <- if (from == "hazard") haz else dens
      s <- continuous_to_survival(rbind(v), times, from, trapezoid)[1, ]
      label <- paste(from, if (trapezoid) "trapezoid")
      expect_identical(s[1], 1, label = label)
      # the rule's error on a falling function: the first interval from 0 by
      # its right end, then at most the steps of the right ends (half of them
      # by trapezoids)
      integral <- if (from == "hazard") H else 1 - exp(-H)
      got <- if (from == "hazard") -log(s) else 1 - s
      first_error <- integral[2] - v[2] * first
      bound <- first_error + (v[2] - v) * 0.01 * (if (trapezoid) 0.5 else 1) + 1e-12
      expect_true(all(abs(got - integral)[-1] <= bound[-1]), label = label)
    }
  }
  # the plain routine multiplies Inf by the interval of no length
  expect_true(all(is.nan(c_cont_haz_to_surv_mat(rbind(haz[1:3]), times[1:3], TRUE))))
  # NA at time 0 stays NA; finite values there change nothing
  expect_identical(continuous_to_survival(rbind(c(NA, 1, 2)), 0:2), rbind(c(NA_real_, NA, NA)))
  x <- rbind(c(5, 0.2, 0.4), c(-1, 0.3, 0.1))
  expect_identical(continuous_to_survival(x, 0:2, "hazard", TRUE), c_cont_haz_to_surv_mat(x, 0:2, TRUE))
})
