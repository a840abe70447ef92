test_that("worked examples: the two-point grid at every case", {
  h0 <- -log(0.8) / 2
  h1 <- -log(0.4 / 0.8) / 2
  expect_interp(c_interp_density_mat, row_mat(0.8, 0.4), c(2, 4), 0:7, list(
    const_surv = c(0, 0, 1 - 0.8, 0, 0.8 - 0.4, 0, 0, 0),
    const_dens = c((1 - 0.8) / 2, (1 - 0.8) / 2, (1 - 0.8) / 2, (0.8 - 0.4) / 2, (0.8 - 0.4) / 2,
                   (0.8 - 0.4) / 2, 0, 0),
    const_haz = c(-log(0.8) / 2,
                  (0.8^0.5 * 1) * (-log(0.8 / 1) / 2),
                  0.8 * (-log(0.8 / 1) / 2),
                  (0.5^0.5 * 0.8) * h1,
                  0.4 * h1,
                  (0.5^0.5 * 0.4) * h1,
                  (0.5^1 * 0.4) * h1,
                  (0.5^1.5 * 0.4) * h1)
  ))
  # a negative time before the cursor moved: before-grid formulas, uncut
  expect_interp(c_interp_density_mat, row_mat(0.8, 0.4), c(2, 4), -2, list(
    const_surv = 0, const_dens = (1 - 0.8) / 2, const_haz = (0.8^-1 * 1) * h0
  ))
})

test_that("one grid time, a grid starting at 0, survival reaching 0, rising rows", {
  h <- -log(0.5 / 1) / 2
  expect_interp(c_interp_density_mat, row_mat(0.5), 2, c(0, 1, 2, 3, 4, 5), list(
    const_surv = c(0, 0, 0.5, 0, 0, 0),
    const_dens = c(0.25, 0.25, 0.25, 0.25, 0, 0),
    const_haz = c(-log(0.5) / 2, (0.5^0.5 * 1) * h, 0.5 * h, (0.5^0.5 * 0.5) * h,
                  (0.5^1 * 0.5) * h, (0.5^1.5 * 0.5) * h)
  ))
  expect_interp(c_interp_density_mat, row_mat(1, 0.6), c(0, 2), 0,
                list(const_dens = (1 - 0.6) / 2, const_haz = -log(0.6) / 2))
  q <- 1e-12 / 0.8
  expect_interp(c_interp_density_mat, row_mat(0.8, 0), c(2, 4), c(3, 4, 5), list(
    const_dens = c(0.4, 0.4, 0), const_haz = c((q^0.5 * 0.8) * (-log(q) / 2), 0, 0)
  ))
  # a 0 on the left: 0 across the interval and at its right end
  expect_interp(c_interp_density_mat, row_mat(0.5, 0, 0.3), 1:3, c(2.5, 3),
                list(const_haz = c(0, 0)))
  expect_interp(c_interp_density_mat, row_mat(0.4, 0.8), c(2, 4), c(3, 5), list(
    const_dens = c((0.4 - 0.8) / 2, 0),
    const_haz = c((2^0.5 * 0.4) * (-log(2) / 2), (2^0.5 * 0.8) * (-log(2) / 2))
  ))
})

test_that("repeated grid times, NaN and unsorted evaluation times", {
  expect_interp(c_interp_density_mat, row_mat(0.9, 0.6, 0.5), c(1, 2, 2), c(2, 3), list(
    const_surv = c(0.6 - 0.5, 0), const_dens = c(Inf, 0), const_haz = c(Inf, 0)
  ))
  expect_interp(c_interp_density_mat, row_mat(0.9, 0, 0.5), c(1, 2, 2), 2, list(const_haz = 0))
  m <- row_mat(0.8, 0.4)
  expect_interp(c_interp_density_mat, m, c(2, 4), c(NaN, 5, NaN), list(
    const_surv = c(0, 0, 0), const_dens = c((1 - 0.8) / 2, 0.2, 0)
  ))
  expect_interp(c_interp_density_mat, m, c(2, 4), c(2, 4), list(const_surv = c(1 - 0.8, 0.8 - 0.4)))
  expect_interp(c_interp_density_mat, m, c(2, 4), c(4, 2), list(const_surv = c(0.8 - 0.4, 0)))
})

test_that("independent routes: the const_dens density is the slope of approx's line", {
  set.seed(4)
  tt <- sort(runif(10, 0.5, 8))
  s <- random_curves(3, 10, 4)
  nt <- sort(runif(25, 0.01, max(tt)))
  nt <- nt[!nt %in% tt]
  eps <- 1e-7
  slope <- -(c_interp_surv_mat(s, tt, nt + eps, "const_dens") -
               c_interp_surv_mat(s, tt, nt - eps, "const_dens")) / (2 * eps)
  expect_equal(c_interp_density_mat(s, tt, nt, "const_dens"), slope, tolerance = 1e-6)
  # const_haz on an exponential curve: rate x survival
  expo <- exp(-0.3 * row_mat(tt))
  at <- c(0, nt, 9)
  expect_equal(c_interp_density_mat(expo, tt, at, "const_haz"), 0.3 * exp(-0.3 * row_mat(at)),
               tolerance = 1e-12)
})

test_that("columns beyond the grid are ignored; refusals and empty grids", {
  expect_extra_columns_ignored(c_interp_density_mat)
  expect_rate_empty_grid(c_interp_density_mat)
  expect_interp_refusals(c_interp_density_mat)
})

test_that("density_at() by hand: the origin, the first interval, grid times, inside, the tail and t = Inf", {
  # rows: falling, flat end, rising end, ending at 0 (helper-lumevita.R), at
  # times 0, 0.5, 1, 1.5, 3, 4, 5, 6, 8, Inf; at a grid time, the interval
  # that ends there; at time 0, the first one
  h0 <- -log(0.75)
  l2 <- log(2) / 2
  expect_by_hand(density_at, list(
    # the mass of each step
    const_surv = list(
      c(0, 0, 0.25, 0, 0, 0.25, 0, 0, 0, 0),
      c(0, 0, 0.25, 0, 0, 0, 0, 0, 0, 0),
      c(0, 0, 0.25, 0, 0, -0.25, 0, 0, 0, 0),
      c(0, 0, 0.25, 0, 0, 0.5, 0, 0, 0, 0)),
    # the slope, up to where the falling end reaches 0 (6, included)
    const_dens = list(
      c(0.25, 0.25, 0.25, 0.25, 0.125, 0.125, 0.125, 0.125, 0, 0),
      c(0.25, 0.25, 0.25, 0.25, 0, 0, 0, 0, 0, 0),
      c(0.25, 0.25, 0.25, 0.5, -0.125, -0.125, 0, 0, 0, 0),
      c(0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0, 0, 0, 0)),
    # survival times the piece's hazard; 0 where the curve is at 0 or held at 1
    const_haz = list(
      c(h0, 0.75^0.5 * h0, 0.75 * h0, 0.75 * (2 / 3)^0.5 * log(1.5), 0.5 * 0.5^0.5 * l2, 0.25 * l2,
        0.25 * 0.5^0.5 * l2, 0.125 * l2, 0.0625 * l2, 0),
      c(h0, 0.75^0.5 * h0, 0.75 * h0, 0.75 * (2 / 3)^0.5 * log(1.5), 0, 0, 0, 0, 0, 0),
      c(h0, 0.75^0.5 * h0, 0.75 * h0, 0.75 * (1 / 3)^0.5 * log(3), -0.25 * 2^0.5 * l2, -0.5 * l2,
        -0.5 * 2^0.5 * l2, 0, 0, 0),
      c(h0, 0.75^0.5 * h0, 0.75 * h0, 0.75 * (2 / 3)^0.5 * log(1.5), 0, 0, 0, 0, 0, 0))
  ))
})

test_that("independent routes: densities integrate to the drops of survival_at()'s curve", {
  # over each piece, before, inside and past the grid (where a falling
  # const_dens end reaches 0, a kink); a piece where the curve is at 0 inside
  # (a point mass at its start) has no density
  set.seed(9)
  tt <- cumsum(runif(5, 0.3, 1.2))
  rows <- rbind(random_curves(3, 5), flat_end = c(0.9, 0.8, 0.6, 0.5, 0.5),
                rising_end = c(0.9, 0.8, 0.6, 0.4, 0.5), to_zero = c(0.9, 0.8, 0.6, 0, 0))
  for (method in c("const_dens", "const_haz")) {
    for (i in seq_len(nrow(rows))) {
      row <- rows[i, , drop = FALSE]
      S <- function(t) survival_at(row, tt, t, method)[1, ]
      z <- max(tt) + row[5] / ((row[4] - row[5]) / (tt[5] - tt[4]))
      edges <- sort(c(0, tt, max(tt) + c(0.7, 2.5), if (method == "const_dens" && isTRUE(is.finite(z) && z > max(tt))) z))
      mass <- vapply(seq_along(edges)[-1], function(k) {
        integrate(function(t) density_at(row, tt, t, method)[1, ], edges[k - 1], edges[k], rel.tol = 1e-12)$value
      }, 0)
      drop <- -diff(S(edges))
      drop[S((edges[-1] + edges[-length(edges)]) / 2) == 0] <- 0
      expect_close(mass, drop, 1e-9, sprintf("%s, row %d", method, i))
    }
  }
  # const_haz on an exponential curve: rate x survival
  expo <- exp(-0.3 * row_mat(tt))
  at <- c(0, 0.1, tt, 9)
  expect_close(density_at(expo, tt, at, "const_haz"), 0.3 * exp(-0.3 * row_mat(at)), 1e-13, "exponential")
})
