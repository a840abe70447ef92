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
