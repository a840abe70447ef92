test_that("worked examples: before, between and after the grid, one grid time", {
  m <- row_mat(0.8, 0.4)
  expect_interp(c_interp_surv_mat, m, c(2, 4), c(1, 3, 5, 7), list(
    const_surv = c(1, 0.8, 0.4, 0.4),
    const_dens = c(1 + (0.8 - 1) * 0.5, 0.8 + (0.4 - 0.8) * 0.5, 0.4 - (5 - 4) * ((0.8 - 0.4) / 2), 0),
    const_haz = c(0.8^0.5, 0.8 * 0.5^0.5, 0.4 * 0.5^0.5, 0.4 * 0.5^1.5)
  ))
  expect_interp(c_interp_surv_mat, row_mat(0.5), 2, c(1, 3), list(
    const_surv = c(1, 0.5), const_dens = c(0.75, 0.25), const_haz = c(0.5^0.5, 0.5 * 0.5^0.5)
  ))
})

test_that("the origin, grid times and the unit clamp", {
  # time 0 and -0 give 1, whatever the grid holds; grid times give the stored value
  m <- rbind(c(0.9, 1.2, NaN, -0), c(0, 0.5, 0.2, 0.1))
  tt <- c(0, 1, 2, 3)
  for (method in methods) {
    expect_bits(c_interp_surv_mat(m, tt, c(0, -0, 1, 2, 3), method),
                cbind(1, 1, m[, 2:4]))
  }
  # negative times: 1 under every method
  expect_interp(c_interp_surv_mat, row_mat(0.8, 0.4), c(2, 4), c(-3, -1),
                list(const_surv = c(1, 1), const_dens = c(1, 1), const_haz = c(1, 1)))
  # the clamp: NaN to 1, below 0 to +0, above 1 to 1
  expect_interp(c_interp_surv_mat, row_mat(NaN, 0.5, 1.5, -0.5), 1:4, c(1.5, 2.5, 3.5), list(
    const_surv = c(NaN, 0.5, 1.5), const_dens = c(1, 1, 0.5), const_haz = c(1, 0.5 * 3^0.5, 1)
  ))
  expect_interp(c_interp_surv_mat, row_mat(0.8, NaN), c(2, 4), 3, list(const_dens = 1, const_haz = 1))
  # -0 at an interval's left end: const_haz gives +0 across it, a grid time keeps -0
  expect_interp(c_interp_surv_mat, row_mat(-0, 0.5), c(1, 2), c(1, 1.5, 2), list(
    const_surv = c(-0, -0, 0.5), const_dens = c(-0, 0.25, 0.5), const_haz = c(-0, 0, 0.5)
  ))
})

test_that("after the grid: zero survival, zero-length ends, flat and rising ends", {
  for (last in list(0, -0, -0.2)) {
    expect_interp(c_interp_surv_mat, row_mat(0.5, last), c(1, 2), c(3, 100), list(
      const_surv = c(0, 0), const_dens = c(0, 0), const_haz = c(0, 0)
    ))
  }
  expect_interp(c_interp_surv_mat, row_mat(0.9, 0.6, 0.5), c(1, 2, 2), c(2.5, 9),
                list(const_dens = c(0.5, 0.5), const_haz = c(0.5, 0.5)))
  expect_interp(c_interp_surv_mat, row_mat(0.6, 0.6), c(1, 2), c(3, 1e300, Inf),
                list(const_dens = c(0.6, 0.6, 0), const_haz = c(0.6, 0.6, 0.6)))
  expect_interp(c_interp_surv_mat, row_mat(0.4, 0.5), c(1, 2), c(2.5, 10),
                list(const_dens = c(0, 0), const_haz = c(0.5 * (0.5 / 0.4)^0.5, 1)))
  # a 0 at an interval's left end gives 0 across it under const_haz
  expect_interp(c_interp_surv_mat, row_mat(0, 0.5), c(1, 2), 1.5, list(const_haz = 0))
  # NaN last value: copied (not <= 0); NaN times after the grid
  expect_interp(c_interp_surv_mat, row_mat(0.8, NaN), c(2, 4), 5,
                list(const_surv = NaN, const_dens = NaN, const_haz = 1))
})

test_that("NaN and unsorted evaluation times follow the forward-only cursor", {
  m <- row_mat(0.8, 0.4)
  expect_interp(c_interp_surv_mat, m, c(2, 4), c(NaN, 3), list(
    const_surv = c(1, 0.8), const_dens = c(1, 0.8 + (0.4 - 0.8) * 0.5), const_haz = c(1, 0.8 * 0.5^0.5)
  ))
  expect_interp(c_interp_surv_mat, m, c(2, 4), c(3, 5), list(const_surv = c(0.8, 0.4)))
  expect_interp(c_interp_surv_mat, m, c(2, 4), c(5, 3), list(const_surv = c(0.4, 0.4)))
  # after t = 5 the cursor stays on the last grid time: 3 is computed as after the grid
  expect_interp(c_interp_surv_mat, m, c(2, 4), c(5, 3, NaN), list(
    const_dens = c(0.2, 0.4 - (3 - 4) * 0.2, NaN), const_haz = c(0.4 * 0.5^0.5, 0.4 * 0.5^-0.5, 1)
  ))
  # ties in the grid: the cursor stops on the last of equal times
  expect_interp(c_interp_surv_mat, row_mat(0.9, 0.7, 0.5, 0.2), c(1, 2, 2, 3), c(2, 2.5),
                list(const_surv = c(0.5, 0.5), const_dens = c(0.5, 0.35)))
})

test_that("independent routes: approx, stepfun and the exponential curve", {
  set.seed(2)
  tt <- sort(runif(12, 0.1, 10))
  s <- random_curves(5, 12, 3)
  nt <- sort(c(runif(40, 0, max(tt)), tt[c(2, 7)]))
  # const_dens inside the grid is linear interpolation from (0, 1)
  lin <- t(apply(s, 1, function(r) approx(c(0, tt), c(1, r), xout = nt)$y))
  expect_identical(c_interp_surv_mat(s, tt, nt, "const_dens"), lin)
  # const_surv is the right-continuous step function from (0, 1)
  step <- t(apply(s, 1, function(r) stepfun(tt, c(1, r))(nt)))
  expect_identical(c_interp_surv_mat(s, tt, nt, "const_surv"), step)
  # const_haz reproduces an exponential curve anywhere, extrapolation included
  rate <- c(0.1, 0.7)
  expo <- exp(-outer(rate, tt))
  at <- c(0.05, nt, 12, 30)
  expect_equal(c_interp_surv_mat(expo, tt, at, "const_haz"), exp(-outer(rate, at)), tolerance = 1e-12)
})

test_that("columns beyond the grid are ignored; refusals and empty grids", {
  expect_extra_columns_ignored(c_interp_surv_mat)
  for (method in methods) {
    # no grid: time 0 still gives 1, any other time needs a grid point
    expect_identical(c_interp_surv_mat(matrix(0.5, 2, 1), numeric(0), c(0, -0), method), matrix(1, 2, 2))
    expect_error(c_interp_surv_mat(matrix(0.5, 2, 1), numeric(0), c(0, 1), method), empty_grid, fixed = TRUE)
    expect_error(c_interp_surv_mat(matrix(0.5, 2, 1), numeric(0), NaN, method), empty_grid, fixed = TRUE)
    expect_identical(c_interp_surv_mat(matrix(0.5, 0, 1), numeric(0), 1, method), matrix(numeric(0), 0, 1))
  }
  expect_interp_refusals(c_interp_surv_mat)
})

test_that("by hand: the origin, the first interval, grid times, inside, the tail and t = Inf", {
  # rows: falling, flat end, rising end, ending at 0 (helper-lumevita.R), at
  # times 0, 0.5, 1, 1.5, 3, 4, 5, 6, 8, Inf
  r <- 2 / 3
  expected <- list(
    const_surv = list(
      c(1, 1, 0.75, 0.75, 0.5, 0.25, 0.25, 0.25, 0.25, 0.25),
      c(1, 1, 0.75, 0.75, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5),
      c(1, 1, 0.75, 0.75, 0.25, 0.5, 0.5, 0.5, 0.5, 0.5),
      c(1, 1, 0.75, 0.75, 0.5, 0, 0, 0, 0, 0)),
    # the falling line reaches 0 at 6; a rising end drops to 0 at once
    const_dens = list(
      c(1, 0.875, 0.75, 0.625, 0.375, 0.25, 0.125, 0, 0, 0),
      c(1, 0.875, 0.75, 0.625, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5),
      c(1, 0.875, 0.75, 0.5, 0.375, 0.5, 0, 0, 0, 0),
      c(1, 0.875, 0.75, 0.625, 0.25, 0, 0, 0, 0, 0)),
    # the last piece's ratio carried on; a rising end held at 1 from 6 on; a
    # piece that ends at 0 is 0 inside
    const_haz = list(
      c(1, 0.75^0.5, 0.75, 0.75 * r^0.5, 0.5 * 0.5^0.5, 0.25, 0.25 * 0.5^0.5, 0.125, 0.0625, 0),
      c(1, 0.75^0.5, 0.75, 0.75 * r^0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5),
      c(1, 0.75^0.5, 0.75, 0.75 * (1 / 3)^0.5, 0.25 * 2^0.5, 0.5, 0.5 * 2^0.5, 1, 1, 1),
      c(1, 0.75^0.5, 0.75, 0.75 * r^0.5, 0, 0, 0, 0, 0, 0))
  )
  expect_by_hand(survival_at, expected)
  # the plain routine takes a flat const_dens end as gone at t = Inf
  expected$const_dens[[2]][10] <- 0
  expect_by_hand(c_interp_surv_mat, expected)
})

test_that("independent routes: log survival linear under const_haz, and survival's own step curves", {
  set.seed(12)
  tt <- sort(runif(10, 0.1, 8))
  s <- random_curves(4, 10)
  s[4, 10] <- s[4, 9] * 1.1                   # a rising end, held at 1 once it gets there
  nt <- c(runif(40, 0, 16), tt[c(1, 5, 10)], 0)
  # approx() on the logarithms from (0, 0); past the grid the last piece's slope
  x <- c(0, tt)
  want <- t(apply(log(cbind(1, s)), 1, function(y) {
    slope <- (y[11] - y[10]) / (x[11] - x[10])
    inside <- approx(x, y, xout = pmin(nt, max(tt)))$y
    pmin(1, exp(ifelse(nt > max(tt), y[11] + (nt - max(tt)) * slope, inside)))
  }))
  expect_close(survival_at(s, tt, nt, "const_haz"), want, 1e-13, "const_haz")
  # the plain routine on times in order, for its forward-only cursor
  expect_close(c_interp_surv_mat(s, tt, sort(nt), "const_haz"), want[, order(nt)], 1e-13, "const_haz, plain")

  # the survival package's own Kaplan-Meier curves at any time, each stratum
  # on its own grid (censoring times included)
  skip_if_not_installed("survival")
  fit <- survival::survfit(survival::Surv(time, status) ~ sex, data = survival::lung)
  at <- c(0, 3, 5, 5.5, 11, 100, 365.25, 883, 1022, 1100)
  for (k in seq_along(fit$strata)) {
    stratum <- fit[k]
    theirs <- summary(stratum, times = at, extend = TRUE)$surv
    expect_identical(survival_at(rbind(stratum$surv), stratum$time, at, "const_surv")[1, ], theirs,
                     ignore_attr = TRUE)
  }
})
