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
