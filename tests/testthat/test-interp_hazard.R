test_that("worked examples on a three-point grid, before the grid included", {
  m <- row_mat(0.9, 0.6, 0.3)
  tt <- c(1, 2, 3)
  nt <- c(0, 0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 10)
  f0 <- (1 - 0.9) / 1
  f1 <- (0.9 - 0.6) / 1
  f2 <- (0.6 - 0.3) / 1
  r <- (0.6 - 0.3) / 1
  expect_interp(c_interp_hazard_mat, m, tt, nt, list(
    const_surv = c(0, 0, 1 - 0.9 / 1, 0, 1 - 0.6 / 0.9, 0, 1 - 0.3 / 0.6, 0, 0, 0),
    const_dens = c((1 - 0.9) / 1, f0 / (1 - f0 * 0.5), ((1 - 0.9) / 1) / 0.9, f1 / (0.9 - f1 * 0.5),
                   ((0.9 - 0.6) / 1) / 0.6, f2 / (0.6 - f2 * 0.5), ((0.6 - 0.3) / 1) / 0.3,
                   0, 0, 0),
    const_haz = c(rep(-log(0.9 / 1) / 1, 3), rep(-log(0.6 / 0.9) / 1, 2),
                  rep(-log(0.3 / 0.6) / 1, 5))
  ))
  # a negative time, before the cursor moved, is before the grid
  expect_interp(c_interp_hazard_mat, m, tt, -1, list(
    const_surv = 0, const_dens = f0 / (1 - f0 * -1), const_haz = -log(0.9 / 1) / 1
  ))
  # 3.5 lies before the zero crossing at 4
  expect_interp(c_interp_hazard_mat, m, tt, 3.5, list(const_dens = r / (0.3 - (3.5 - 3) * r)))
})

test_that("the origin interval skips a first grid time at 0; one grid time", {
  expect_interp(c_interp_hazard_mat, row_mat(1, 0.8, 0.5), c(0, 1, 2), c(0, 0.5, 1), list(
    const_surv = c(0, 0, 1 - 0.8 / 1),
    const_dens = c((1 - 0.8) / 1, ((1 - 0.8) / 1) / (1 - ((1 - 0.8) / 1) * 0.5), ((1 - 0.8) / 1) / 0.8),
    const_haz = c(-log(0.8) / 1, -log(0.8 / 1) / 1, -log(0.8 / 1) / 1)
  ))
  r <- (1 - 0.5) / 2
  expect_interp(c_interp_hazard_mat, row_mat(0.5), 2, c(0, 1, 2, 3, 4), list(
    const_surv = c(0, 0, 1 - 0.5, 0, 0),
    const_dens = c((1 - 0.5) / 2, r / (1 - r * 1), ((1 - 0.5) / 2) / 0.5, r / (0.5 - (3 - 2) * r), 0),
    const_haz = rep(-log(0.5) / 2, 5)
  ))
  # a first grid time at 0 or NaN with no second one: no origin interval
  expect_interp(c_interp_hazard_mat, row_mat(0.7), 0, 0, list(const_dens = 0, const_haz = 0))
  expect_interp(c_interp_hazard_mat, row_mat(0.7), NaN, 0, list(const_dens = 0, const_haz = 0))
})

test_that("survival reaching 0: the floor and the floored ratio", {
  expect_interp(c_interp_hazard_mat, row_mat(0.5, 0), c(1, 2), c(1, 1.5, 2, 3), list(
    const_surv = c(0.5, 0, 1, 0),
    const_dens = c(((1 - 0.5) / 1) / 0.5, 0.5 / (0.5 - 0.5 * 0.5), 0, 0),
    const_haz = c(-log(0.5), -log(1e-12 / 0.5), -log(1e-12 / 0.5), 0)
  ))
  # below the floor already: ratio 1, and -log(1) / 1 is -0
  expect_interp(c_interp_hazard_mat, row_mat(1e-13, 0), c(1, 2), 1.5, list(const_haz = -0))
  # origin rule with v <= 0 or NaN uses the floor
  expect_interp(c_interp_hazard_mat, rbind(0, NaN, -1), 2, 0,
                list(const_haz = rep(-log(1e-12) / 2, 3)))
  # rising end: 0 under const_dens, a negative hazard under const_haz
  expect_interp(c_interp_hazard_mat, row_mat(0.4, 0.5), c(1, 2), 3,
                list(const_dens = 0, const_haz = -log(0.5 / 0.4) / 1))
})

test_that("repeated grid times, NaN and unsorted evaluation times", {
  expect_interp(c_interp_hazard_mat, row_mat(0.9, 0.6, 0.5), c(1, 2, 2), c(2, 2.5), list(
    const_surv = c(1 - 0.5 / 0.6, 0), const_dens = c(Inf, 0), const_haz = c(Inf, 0)
  ))
  m <- row_mat(0.9, 0.6, 0.3)
  expect_interp(c_interp_hazard_mat, m, 1:3, c(2.5, 1.5, 0, 1),
                list(const_haz = c(-log(0.5), -log(0.5), -log(0.9), -log(0.5))))
  expect_interp(c_interp_hazard_mat, m, 1:3, c(NaN, 5, NaN), list(
    const_surv = c(0, 0, 0), const_dens = c(NaN, 0, 0),
    const_haz = c(-log(0.9), -log(0.3 / 0.6), -log(0.3 / 0.6))
  ))
  # -log(1) / delta is -0: signed zeros follow the formulas
  expect_interp(c_interp_hazard_mat, row_mat(0.5, 0.5), c(1, 2), c(1.5, 2, 3),
                list(const_haz = c(-0, -0, -0), const_dens = c(0, 0, 0)))
})

test_that("between grid times, density = hazard x survival under const_dens and const_haz", {
  set.seed(3)
  tt <- sort(runif(8, 0.2, 6))
  s <- random_curves(4, 8, 2)
  nt <- sort(runif(30, 0, max(tt)))
  nt <- nt[!nt %in% tt]
  for (method in c("const_dens", "const_haz")) {
    expect_equal(c_interp_hazard_mat(s, tt, nt, method) * c_interp_surv_mat(s, tt, nt, method),
                 c_interp_density_mat(s, tt, nt, method), tolerance = 1e-12)
  }
  # const_haz on an exponential curve gives its rate everywhere
  expect_equal(c_interp_hazard_mat(exp(-0.4 * row_mat(tt)), tt, c(0, nt, 9), "const_haz"),
               matrix(0.4, 1, length(nt) + 2), tolerance = 1e-12)
})

test_that("columns beyond the grid are ignored; refusals and empty grids", {
  expect_extra_columns_ignored(c_interp_hazard_mat)
  expect_rate_empty_grid(c_interp_hazard_mat)
  expect_interp_refusals(c_interp_hazard_mat)
})

test_that("exported const_haz hazards and densities keep their digits on nearly flat pieces", {
  # -log(b / a) to the last bit: log1p of the drop (b - a) / a, with the
  # rounding error of that quotient put back; b - a is exact (Sterbenz), and
  # Dekker's product gives the remainder of the division exactly
  split <- function(x) {
    big <- 134217729 * x
    hi <- big - (big - x)
    c(hi, x - hi)
  }
  exact_log_ratio <- function(b, a) {
    d <- b - a
    x <- d / a
    p <- x * a
    xs <- split(x)
    as <- split(a)
    p_err <- ((xs[1] * as[1] - p) + xs[1] * as[2] + xs[2] * as[1]) + xs[2] * as[2]
    rest <- (d - p) - p_err                        # d - x * a, exactly
    log1p(x) + (rest / a) / (1 + x)
  }
  drops <- c(10^-(15:1), 0.5, -10^-(15:3))         # negative: nearly flat rising pieces
  a <- rep(c(0.7, 0.123456789, 0.99), each = length(drops))
  b <- a * (1 - drops)
  grid <- c(2, 5)
  nt <- c(3.5, 5, 7)                               # inside the piece, at its end, after the grid
  L <- mapply(exact_log_ratio, b, a)
  h_true <- -L / 3
  surv_true <- cbind(a * exp(0.5 * L), b, b * exp(2 / 3 * L))
  h <- hazard_at(cbind(a, b), grid, nt, "const_haz")
  f <- density_at(cbind(a, b), grid, nt, "const_haz")
  eps <- .Machine$double.eps
  expect_lt(max(abs(h / h_true - 1)), 4 * eps)
  expect_lt(max(abs(f / (surv_true * h_true) - 1)), 8 * eps)
  # the first piece, from (0, 1): the ratio is the value itself
  v <- 1 - drops[drops > 0]
  expect_lt(max(abs(hazard_at(cbind(v), 3, c(0, 1.5, 3), "const_haz") / (-log(v) / 3) - 1)), 4 * eps)
})

test_that("hazard_at() by hand: the origin, the first interval, grid times, inside, the tail and t = Inf", {
  # rows: falling, flat end, rising end, ending at 0 (helper-lumevita.R), at
  # times 0, 0.5, 1, 1.5, 3, 4, 5, 6, 8, Inf; at a grid time, the interval
  # that ends there; at time 0, the first one
  h0 <- -log(0.75)
  l2 <- log(2) / 2
  expect_by_hand(hazard_at, list(
    # the discrete hazard of each step, 0 between steps
    const_surv = list(
      c(0, 0, 0.25, 0, 0, 0.5, 0, 0, 0, 0),
      c(0, 0, 0.25, 0, 0, 0, 0, 0, 0, 0),
      c(0, 0, 0.25, 0, 0, -1, 0, 0, 0, 0),
      c(0, 0, 0.25, 0, 0, 1, 0, 0, 0, 0)),
    # the slope over the height of the line: Inf from where the line reaches
    # 0 (6 for the falling end, at once for the rising end); a flat end's is 0
    const_dens = list(
      c(0.25, 0.25 / 0.875, 0.25 / 0.75, 0.4, 0.125 / 0.375, 0.5, 1, Inf, Inf, Inf),
      c(0.25, 0.25 / 0.875, 0.25 / 0.75, 0.4, 0, 0, 0, 0, 0, 0),
      c(0.25, 0.25 / 0.875, 0.25 / 0.75, 1, -0.125 / 0.375, -0.25, Inf, Inf, Inf, Inf),
      c(0.25, 0.25 / 0.875, 0.25 / 0.75, 0.4, 1, Inf, Inf, Inf, Inf, Inf)),
    # each piece's constant; a rising end's until it is held at 1 (from 6)
    const_haz = list(
      c(h0, h0, h0, log(1.5), l2, l2, l2, l2, l2, l2),
      c(h0, h0, h0, log(1.5), 0, 0, 0, 0, 0, 0),
      c(h0, h0, h0, log(3), -l2, -l2, -l2, 0, 0, 0),
      c(h0, h0, h0, log(1.5), Inf, Inf, Inf, Inf, Inf, Inf))
  ))
})

test_that("independent routes: the cumulative hazard is -log survival; Weibull pieces under const_haz", {
  # the integral of hazard_at() over a stretch where survival stays above 0
  # is the drop of -log(survival_at()) over it, before, inside and past the grid
  set.seed(8)
  tt <- cumsum(runif(5, 0.3, 1.2))
  rows <- rbind(random_curves(3, 5), flat_end = c(0.9, 0.8, 0.6, 0.5, 0.5),
                rising_end = c(0.9, 0.8, 0.6, 0.4, 0.5))
  ends <- max(tt) + c(0.7, 2.5)
  for (method in c("const_dens", "const_haz")) {
    for (i in seq_len(nrow(rows))) {
      row <- rows[i, , drop = FALSE]
      S <- function(t) survival_at(row, tt, t, method)[1, ]
      edges <- c(0, tt, ends)
      edges <- edges[c(TRUE, S(edges[-1]) > 0)]
      H <- vapply(seq_along(edges)[-1], function(k) {
        integrate(function(t) hazard_at(row, tt, t, method)[1, ], edges[k - 1], edges[k], rel.tol = 1e-12)$value
      }, 0)
      expect_close(H, -diff(log(S(edges))), 1e-9, sprintf("%s, row %d", method, i))
    }
  }

  # a Weibull curve on a grid: under const_haz the hazard of each piece is the
  # rise of the Weibull's cumulative hazard over it, carried on past the grid
  shape <- 1.7
  scale <- 3
  H <- function(t) (t / scale)^shape
  grid <- c(0.4, 1, 1.5, 2.6, 4, 5.2)
  s <- rbind(exp(-H(grid)))
  nt <- c(0, 0.2, 0.4, 0.7, 1.5, 2, 3.9, 5.2, 6, 9)
  k <- pmin(findInterval(nt, c(0, grid), left.open = TRUE), length(grid))
  k[nt == 0] <- 1
  lo <- c(0, grid)[k]
  hi <- grid[k]
  expect_close(hazard_at(s, grid, nt, "const_haz"), rbind((H(hi) - H(lo)) / (hi - lo)), 1e-12, "Weibull")
})
