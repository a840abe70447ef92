# Slow references, one cell and one piece at a time. The row draws points
# (0, 1), (t[1], s[1]), ...; piece k joins point k - 1 to point k. The step and
# line pieces use the package's own arithmetic, so they must agree to the last
# bit; the exponential pieces use the plain closed forms, to a tolerance.
ref_quantile <- function(s, t, p, method) {
  level <- 1 - p
  if (level >= 1) return(0)
  x <- c(0, t)
  y <- c(1, s)
  for (k in seq_along(t) + 1) {
    x0 <- x[k - 1]; x1 <- x[k]; a <- y[k - 1]; b <- y[k]
    if (is.na(b)) return(b)
    if (b <= level) {
      return(switch(method,
        const_surv = x1,
        const_dens = if (b == level) x1 else x0 + (x1 - x0) * ((a - level) / (a - b)),
        const_haz = if (b == 0) x0 else if (b == level) x1 else x0 + (x1 - x0) * log(level / a) / log(b / a)))
    }
  }
  k <- length(x)
  x0 <- x[k - 1]; x1 <- x[k]; a <- y[k - 1]; b <- y[k]
  len <- x1 - x0
  if (method == "const_surv" || len == 0) return(Inf)
  if (method == "const_dens") {
    return(if (a > b) x1 + len * ((b - level) / (a - b)) else if (a == b) Inf else x1)
  }
  if (a > b) x1 + len * log(level / b) / log(b / a) else Inf
}

ref_piece_area <- function(a, b, d, h, method) {
  if (d == 0) return(0)
  whole <- h == d
  switch(method,
    const_surv = if (whole) a * d else a * h,
    const_dens = if (whole) d * (0.5 * (a + b)) else h * (0.5 * (a + (a + (b - a) * (h / d)))),
    const_haz = {
      if (a == 0) return(0)
      k <- log(b / a) / d                       # the piece's -hazard
      if (k == 0) a * h else a * (exp(k * h) - 1) / k
    })
}

ref_tail_area <- function(a, b, len, h, method) {
  if (b <= 0) return(0)
  if (method == "const_surv" || len == 0 || a == b) return(b * h)
  if (method == "const_dens") {
    if (a < b) return(0)
    hz <- len * (b / (a - b))
    return(if (h >= hz) hz * (0.5 * b) else h * (0.5 * (b + (b - (a - b) * (h / len)))))
  }
  k <- log(b / a) / len
  if (k < 0) return(if (h == Inf) -b / k else b * (exp(k * h) - 1) / k)
  hs <- -log(b) / k                             # where the rising end reaches 1
  if (h <= hs) b * (exp(k * h) - 1) / k else (1 - b) / k + (h - hs)
}

ref_rmst <- function(s, t, tau, method) {
  if (tau == 0) return(0)
  x <- c(0, t)
  y <- c(1, s)
  area <- 0
  for (k in seq_along(t) + 1) {
    if (x[k - 1] >= tau) return(area)
    if (is.na(y[k])) return(y[k])
    area <- area + ref_piece_area(y[k - 1], y[k], x[k] - x[k - 1], min(tau, x[k]) - x[k - 1], method)
  }
  if (tau <= x[k]) return(area)
  area + ref_tail_area(y[k - 1], y[k], x[k] - x[k - 1], tau - x[k], method)
}

ref_matrix <- function(fun, surv, times, values, method) {
  res <- matrix(0, nrow(surv), length(values))
  for (i in seq_len(nrow(surv))) {
    for (j in seq_along(values)) res[i, j] <- fun(surv[i, ], times, values[j], method)
  }
  res
}

# Rows of every kind on one grid: falling, with flat stretches, exact zeros,
# values equal to the levels tested, NA and NaN, rising stretches.
random_curves <- function(n, times) {
  T <- length(times)
  rows <- lapply(seq_len(n), function(i) {
    kind <- sample(6, 1)
    s <- cumprod(1 - runif(T, 0, 0.4) * (runif(T) < 0.7))       # falling, with flat stretches
    if (kind == 2) s <- pmax(0, s - 0.3)                         # reaches 0
    if (kind == 3) s <- sort(sample(c(1, 0.9, 0.75, 0.5, 0.25, 0.1, 0), T, TRUE), decreasing = TRUE)
    if (kind == 4) s[sample(T, 1)] <- sample(c(NA, NaN), 1)
    if (kind == 5) s <- runif(T)                                 # not monotone
    if (kind == 6 && T > 1) s[T] <- min(1, s[T - 1] + 0.1)       # rising end
    s
  })
  do.call(rbind, rows)
}

random_grid <- function(T, from_zero = FALSE) {
  t <- cumsum(runif(T, 0.05, 2))
  if (from_zero) t - t[1] else t
}

test_that("closed forms: exponential under const_haz, uniform under const_dens, on random grids", {
  set.seed(101)
  for (r in 1:12) {
    rate <- runif(1, 0.05, 2)
    times <- sort(runif(sample(c(1, 2, 5, 40), 1), 0, 4 / rate))
    if (r %% 4 == 0) times <- c(0, times)
    surv <- rbind(exp(-rate * times))
    tau <- c(runif(3, 0, max(times)), max(times) * c(1, 1.5, 3), Inf)
    expect_equal(survival_quantile(surv, times, c(0.5, 0.9), "const_haz"),
                 rbind(c(log(2), log(10)) / rate), tolerance = 1e-12, ignore_attr = TRUE)
    expect_equal(restricted_mean(surv, times, tau, "const_haz"),
                 rbind((1 - exp(-rate * tau)) / rate), tolerance = 1e-12, ignore_attr = TRUE)

    L <- runif(1, 1, 10)
    # past L the curve is 0: then L itself must be a grid time
    times <- sort(runif(sample(c(1, 2, 5, 40), 1), 0, 1.5 * L))
    if (any(times > L)) times <- sort(c(times[abs(times - L) > 0.01 * L], L))
    times <- times[c(TRUE, diff(times) > 0.01 * L)]
    if (r %% 4 == 0) times <- c(0, times)
    surv <- rbind(pmax(0, 1 - times / L))
    tau <- c(runif(3, 0, 1.2 * L), L, 2 * L, Inf)
    expect_equal(survival_quantile(surv, times, c(0.5, 0.2, 1), "const_dens"),
                 rbind(L * c(0.5, 0.2, 1)), tolerance = 1e-12, ignore_attr = TRUE)
    expect_equal(restricted_mean(surv, times, tau, "const_dens"),
                 rbind(ifelse(tau >= L, L / 2, tau - tau^2 / (2 * L))), tolerance = 1e-12,
                 ignore_attr = TRUE)
  }
})

test_that("random curves agree with the slow references, NA and NaN where they fall", {
  set.seed(202)
  probs <- c(0, 0.1, 0.25, 0.5, 0.75, 0.9, 1, runif(3))
  for (r in 1:12) {
    T <- c(1, 1, 2, 3, 8, 20)[r %% 6 + 1]
    times <- random_grid(T, from_zero = r %% 3 == 0)
    surv <- random_curves(15, times)
    if (times[1] == 0) surv[!is.na(surv[, 1]), 1] <- 1   # curves start at 1
    tau <- c(0, times[1], runif(3, 0, 1.3 * max(times)), max(times), 3 * max(times), Inf)
    for (method in methods) {
      label <- sprintf("%s, grid of %d%s", method, T, if (times[1] == 0) " from 0" else "")
      q <- unname(survival_quantile(surv, times, probs, method))
      m <- unname(restricted_mean(surv, times, tau, method))
      want_q <- ref_matrix(ref_quantile, surv, times, probs, method)
      want_m <- ref_matrix(ref_rmst, surv, times, tau, method)
      if (method == "const_haz") {
        expect_identical(is.na(q), is.na(want_q), label = label)
        expect_equal(q, want_q, tolerance = 1e-12, label = label)
        expect_equal(m, want_m, tolerance = 1e-12, label = label)
      } else {
        expect_identical(q, want_q, label = label)
        expect_identical(m, want_m, label = label)
      }
      # NA stays NA and NaN stays NaN
      expect_identical(is.nan(q), is.nan(want_q), label = label)
      expect_identical(is.nan(m), is.nan(want_m), label = label)
    }
  }
})

test_that("rows are computed alone: many rows, in blocks, give each row's own answer", {
  set.seed(505)
  times <- random_grid(12)
  surv <- random_curves(300, times)
  probs <- c(0.5, 0.05, 0.99, 0.3)
  tau <- c(times[5], Inf, 1)
  for (method in methods) {
    rows <- function(fun, values) t(vapply(1:300, function(i) fun(surv[i, , drop = FALSE], times, values, method)[1, ],
                                           numeric(length(values))))
    expect_identical(survival_quantile_routine(surv, times, probs, method), rows(survival_quantile_routine, probs))
    expect_identical(restricted_mean_routine(surv, times, tau, method), rows(restricted_mean_routine, tau))
  }
})

test_that("worked cases: crossings at, between and past grid points; NA before and after", {
  times <- c(2, 4)
  s <- rbind(c(0.8, 0.4))
  probs <- c(0.1, 0.2, 0.4, 0.6, 0.8, 1)
  expect_identical(unname(survival_quantile(s, times, probs, "const_surv")),
                   rbind(c(2, 2, 4, 4, Inf, Inf)))
  # the line: 1 - 0.1 t to 2, then down 0.2 a unit: 0 at 6
  expect_equal(unname(survival_quantile(s, times, probs, "const_dens")),
               rbind(c(1, 2, 3, 4, 5, 6)), tolerance = 1e-15)
  expect_equal(unname(survival_quantile(s, times, probs, "const_haz")),
               rbind(c(2 * log(0.9) / log(0.8), 2, 2 + 2 * log(0.75) / log(0.5), 4,
                       4 + 2 * log(0.5) / log(0.5), Inf)), tolerance = 1e-15)
  expect_equal(unname(restricted_mean(s, times, c(1, 2, 3, 5, Inf), "const_surv")),
               rbind(c(1, 2, 2.8, 4, Inf)), tolerance = 1e-15)
  expect_equal(unname(restricted_mean(s, times, c(1, 2, 3, 5, Inf), "const_dens")),
               rbind(c(0.95, 1.8, 1.8 + 0.7, 3 + 0.3, 3 + 0.4)), tolerance = 1e-15)

  # NA before, at and after the crossing; inside and past tau
  s <- rbind(c(0.9, NA, 0.4), c(0.9, 0.5, NA), c(NaN, 0.5, 0.4))
  times <- 1:3
  for (method in methods) {
    q <- unname(survival_quantile(s, times, c(0.05, 0.1, 0.2, 0.5, 0.9), method))
    expect_identical(is.na(q[1, ]), c(FALSE, FALSE, TRUE, TRUE, TRUE))
    expect_identical(is.na(q[2, ]), c(FALSE, FALSE, FALSE, FALSE, TRUE))
    expect_identical(is.nan(q[3, ]), rep(TRUE, 5))
    expect_identical(q[1, 2], 1)
    expect_identical(q[2, 4], 2)
    m <- unname(restricted_mean(s, times, c(0, 0.5, 1, 1.5, 2, 2.5, 3, 4, Inf), method))
    expect_identical(is.na(m[1, ]), c(FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE))
    expect_identical(is.na(m[2, ]), c(FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE))
    expect_identical(is.nan(m[3, ]), c(FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE))
    # NA, not NaN, where the input held NA
    expect_identical(is.nan(m[1:2, ]), matrix(FALSE, 2, 9))
    expect_identical(is.nan(q[1:2, ]), matrix(FALSE, 2, 5))
  }

  # one grid time at 0: the curves start there, at 1, and the last interval has no length
  for (method in methods) {
    expect_error(survival_quantile(rbind(0.5), 0, 0.5, method), "must hold survival 1 at time 0",
                 fixed = TRUE, class = "lumevita_argument_error")
    expect_identical(survival_quantile(rbind(1), 0, c(0, 0.5), method), rbind(c(0, Inf)),
                     ignore_attr = TRUE)
    expect_identical(restricted_mean(rbind(1), 0, c(0, 3, Inf), method), rbind(c(0, 3, Inf)),
                     ignore_attr = TRUE)
  }
  # no tolerance: 1 - 0.55 is 0.44999999999999996, which a step to 0.45 does
  # not reach; one ulp less than 0.55 gives a level above 0.45
  for (method in methods) {
    q <- unname(survival_quantile(rbind(c(0.8, 0.45, 0.3)), 1:3, c(0.55, 0.55 - 2^-53), method))
    expect_gt(q[1], 2)
    expect_lte(q[2], 2)
  }
  expect_identical(unname(survival_quantile(rbind(c(0.8, 0.45, 0.3)), 1:3, c(0.55, 0.55 - 2^-53), "const_surv")),
                   rbind(c(3, 2)))
  # rising ends: 0 at once after the grid (const_dens), held at 1 (const_haz)
  s <- rbind(c(0.5, 0.8))
  expect_equal(unname(survival_quantile(s, 1:2, c(0.1, 0.5, 0.6), "const_dens")),
               rbind(c(0.2, 1, 2)), tolerance = 1e-15)
  expect_equal(unname(restricted_mean(s, 1:2, c(2, 9, Inf), "const_dens")),
               rbind(c(1.4, 1.4, 1.4)), tolerance = 1e-15)
  expect_identical(unname(survival_quantile(s, 1:2, 0.6, "const_haz")), rbind(Inf))
  expect_equal(unname(restricted_mean(s, 1:2, 9, "const_haz")),
               rbind(0.5 / log(2) + 0.5 / log(1.6) + 7 - log(1.25) / log(1.6)),
               tolerance = 1e-14)
})

test_that("step curves agree with the survival package on the lung data, midpoints aside", {
  skip_if_not_installed("survival")
  lung <- survival::lung
  fits <- list(survival::survfit(survival::Surv(time, status) ~ 1, data = lung),
               survival::survfit(survival::Surv(time, status) ~ sex, data = lung))
  probs <- c(0.1, 0.25, 0.5, 0.75, 0.9, 0.97)
  for (fit in fits) {
    # every stratum's curve on the union of the times, as a right-continuous step
    times <- sort(unique(fit$time))
    strata <- if (is.null(fit$strata)) rep(1, length(fit$time)) else rep(seq_along(fit$strata), fit$strata)
    surv <- t(vapply(split(seq_along(fit$time), strata), function(k) {
      stepfun(fit$time[k], c(1, fit$surv[k]))(times)
    }, numeric(length(times))))
    theirs <- matrix(quantile(fit, probs, conf.int = FALSE), nrow(surv))
    ours <- survival_quantile(surv, times, probs, "const_surv")
    expect_identical(unname(ours)[!is.na(theirs)], theirs[!is.na(theirs)])
    expect_true(all(ours[is.na(theirs)] == Inf))
    expect_true(any(is.na(theirs)))
    for (tau in c(100, 365.25, 700)) {
      table <- summary(fit, rmean = tau)$table
      theirs <- if (is.matrix(table)) table[, "rmean"] else table[["rmean"]]
      expect_equal(unname(restricted_mean(surv, times, tau, "const_surv")[, 1]), unname(theirs),
                   tolerance = 1e-13)
    }
  }
  # Where the curve is flat exactly at the level, survival takes the midpoint of
  # the flat stretch and lumevita its start: here S = 0.5 on [2, 3).
  fit <- survival::survfit(survival::Surv(1:4, rep(1, 4)) ~ 1)
  expect_identical(unname(quantile(fit, 0.5, conf.int = FALSE)), 2.5)
  expect_identical(unname(survival_quantile(rbind(fit$surv), fit$time, 0.5, "const_surv")), rbind(2))
  expect_identical(unname(survival_quantile(rbind(fit$surv), fit$time, 0.5 + 1e-9, "const_surv")),
                   rbind(3))
})

test_that("sampled times follow their curve and are the quantiles of the draws", {
  times <- c(1, 2, 4, 7)
  s <- rbind(c(0.9, 0.6, 0.3, 0.05))
  n <- 4000
  for (method in c("const_dens", "const_haz")) {
    set.seed(303)
    x <- sample_event_times(s[rep(1, n), ], times, method)[, 1]
    cdf <- function(q) 1 - survival_at(s, times, q, method)[1, ]
    expect_gt(suppressWarnings(ks.test(x, cdf)$p.value), 0.01, label = method)
  }
  set.seed(303)
  x <- sample_event_times(s, times, "const_surv", size = n)[1, ]
  expect_setequal(unique(x), c(times, Inf))
  observed <- table(factor(x, levels = c(times, Inf)))
  expect_gt(chisq.test(observed, p = -diff(c(1, s, 0)))$p.value, 0.01)

  # inversion of the draws: the quantiles at p = 1 - u, cell by cell, wherever
  # 1 - (1 - u) gives u back
  surv <- random_curves(300, times)
  for (method in methods) {
    set.seed(404)
    x <- sample_event_times(surv, times, method, size = 5)
    after <- runif(1)
    set.seed(404)
    u <- matrix(runif(300 * 5), 300)
    expect_identical(runif(1), after)
    same <- 1 - (1 - u) == u
    q <- vapply(1:5, function(j) diag(survival_quantile(surv, times, 1 - u[, j], method)), numeric(300))
    expect_identical(x[same], q[same])
    expect_equal(x[!same], q[!same], tolerance = 1e-9)
  }
  set.seed(5)
  a <- sample_event_times(surv, times, "const_haz", size = 2)
  set.seed(5)
  expect_identical(sample_event_times(surv, times, "const_haz", size = 2), a)
  expect_identical(dim(sample_event_times(surv, times, "const_haz", size = 0)), c(300L, 0L))
})

test_that("names, data frames, any order of probs and tau, and the caller's objects", {
  surv <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8))
  keep <- surv + 0
  times <- c(1, 2, 4)
  probs <- c(0.5, 1 / 3, 0.1, 0.5, 0)
  q <- survival_quantile(surv, times, probs, "const_haz")
  expect_identical(rownames(q), c("a", "b"))
  # R reads numbers with long doubles, which valgrind computes in 64 bits
  exact_reads <- as.numeric(sprintf("%.17g", 1 / 3)) == 1 / 3
  if (exact_reads) expect_identical(as.numeric(colnames(q)), probs)
  expect_identical(colnames(q)[c(1, 3, 5)], c("0.5", "0.1", "0"))
  one_by_one <- vapply(probs, function(p) survival_quantile(surv, times, p, "const_haz")[, 1], numeric(2))
  expect_identical(unname(q), unname(one_by_one))
  tau <- c(Inf, 3, 0, 1e-3 + 1 / 7, 3)
  m <- restricted_mean(as.data.frame(surv), times, tau, "const_dens")
  if (exact_reads) expect_identical(as.numeric(colnames(m)), tau)
  expect_identical(rownames(m), c("a", "b"))
  expect_identical(unname(m), unname(vapply(tau, function(x) restricted_mean(surv, times, x, "const_dens")[, 1],
                                            numeric(2))))
  expect_identical(rownames(sample_event_times(surv, times, "const_surv")), c("a", "b"))
  # empty results keep the names they have
  expect_identical(dimnames(sample_event_times(surv, times, "const_surv", size = 0)), list(c("a", "b"), NULL))
  expect_identical(dimnames(survival_quantile(surv, times, numeric(0), "const_dens")), list(c("a", "b"), NULL))
  expect_identical(dimnames(restricted_mean(surv[0, ], times, c(3, Inf), "const_haz")), list(NULL, c("3", "Inf")))
  expect_identical(surv, keep)
  # integer and logical values are survival probabilities too
  expect_identical(unname(survival_quantile(matrix(c(1L, 0L), 1), 1:2, 0.5, "const_surv")), rbind(2))
  expect_identical(unname(restricted_mean(matrix(c(TRUE, FALSE), 1), 1:2, 5, "const_dens")), rbind(1.5))
})

test_that("bad arguments are refused in R, naming the argument and what was expected", {
  surv <- rbind(c(0.9, 0.7, 0.4))
  times <- c(1, 2, 4)
  methods_msg <- "`method` must be one of \"const_surv\", \"const_dens\" or \"const_haz\""
  cases <- list(
    list(quote(survival_quantile(surv, times)), "`method` is missing: choose \"const_surv\", \"const_dens\" or \"const_haz\"."),
    list(quote(restricted_mean(surv, times, 1, "const")), paste0(methods_msg, ", not \"const\".")),
    list(quote(sample_event_times(surv, times, c("const_haz", "const_surv"))),
         paste0(methods_msg, ", not a character vector of length 2.")),
    list(quote(survival_quantile(surv, times, method = NA)), paste0(methods_msg, ", not NA.")),
    list(quote(survival_quantile(rbind(c(0.9, 1.2, 0.4)), times, 0.5, "const_surv")),
         "`surv` must hold survival probabilities in [0, 1] (or NA), but row 1, column 2 holds 1.2; clamp_survival() brings values into range."),
    list(quote(restricted_mean(rbind(c(0.9, -0.1, 0)), times, 1, "const_surv")),
         "`surv` must hold survival probabilities in [0, 1] (or NA), but row 1, column 2 holds -0.1; clamp_survival() brings values into range."),
    list(quote(restricted_mean(matrix(0, 1, 0), numeric(0), 1, "const_surv")),
         "`surv` has no columns: it needs one per grid time."),
    list(quote(survival_quantile("a", times, 0.5, "const_surv")),
         "`surv` must be a numeric matrix or a data frame of numbers, not \"a\"."),
    list(quote(survival_quantile(cbind(0.9, surv), c(0, times), 0.5, "const_surv")),
         "`surv` must hold survival 1 at time 0 (its first grid time), but row 1 holds 0.9."),
    list(quote(survival_quantile(surv, c(1, 1, 4), 0.5, "const_surv")),
         "`times` must be strictly increasing; times[1] and times[2] are both 1."),
    list(quote(survival_quantile(surv, c(-1, 1, 4), 0.5, "const_surv")), "`times` must not be negative; times[1] is -1."),
    list(quote(restricted_mean(surv, c(1, 2, Inf), 1, "const_surv")), "`times` must hold finite numbers; times[3] is Inf."),
    list(quote(sample_event_times(surv, c(1, 4, 2), "const_surv")),
         "`times` must be strictly increasing; times[3] = 2 comes after times[2] = 4."),
    list(quote(sample_event_times(surv, 1:2, "const_surv")),
         "`times` must give one time per column: 3 columns but 2 times."),
    list(quote(survival_quantile(surv, times, c(0.5, 1.1), "const_surv")), "`probs` must hold numbers in [0, 1]; probs[2] is 1.1."),
    list(quote(survival_quantile(surv, times, NA, "const_surv")), "`probs` must be a numeric vector, not NA."),
    list(quote(survival_quantile(surv, times, c(0.5, NaN), "const_surv")), "`probs` must not contain NA or NaN."),
    list(quote(restricted_mean(surv, times, method = "const_surv")), "`tau` is missing: give the horizons, Inf for the mean."),
    list(quote(restricted_mean(surv, times, -1, "const_surv")), "`tau` must hold numbers of at least 0; tau[1] is -1."),
    list(quote(restricted_mean(surv, times, "1", "const_surv")), "`tau` must be a numeric vector, not \"1\"."),
    list(quote(sample_event_times(surv, times, "const_surv", size = 1.5)), "`size` must be a single whole number, not 1.5."),
    list(quote(sample_event_times(surv, times, "const_surv", size = -1)), "`size` must be a single whole number, not -1."),
    list(quote(sample_event_times(surv, times, "const_surv", size = c(1, 2))), "`size` must be a single whole number, not a double vector of length 2."),
    list(quote(sample_event_times(surv, times, "const_surv", size = NA)), "`size` must be a single whole number, not NA.")
  )
  expect_argument_errors(cases)
})

test_that("the routines check the grid before anything else and refuse an empty one", {
  m <- matrix(0.5, 2, 2)
  for (call in list(function(...) survival_quantile_routine(..., 0.5, "const_haz"),
                    function(...) restricted_mean_routine(..., 1, "const_haz"),
                    function(...) sample_event_times_routine(..., 1, "const_haz"))) {
    expect_error(call(m, c(1, 2, 3)), "`times` must give one time per column: 2 columns but 3 times.",
                 fixed = TRUE, class = "lumevita_argument_error")
    expect_error(call(matrix(0.5, 1, 0), numeric(0)), "times is empty: a summary of a curve needs at least one grid time.",
                 fixed = TRUE)
    expect_identical(dim(call(matrix(0.5, 0, 0), numeric(0))), c(0L, 1L))
  }
  expect_error(survival_quantile_routine(m, 1:2, 0.5, "Const_haz"), "Unknown interpolation method.", fixed = TRUE)
  for (size in list(-1, 0.5, 2^31, NaN, Inf)) {
    expect_error(sample_event_times_routine(m, 1:2, size, "const_surv"),
                 "size must be a whole number from 0 to 2147483647.", fixed = TRUE)
  }
  # the routines hold probabilities and horizons to the exported functions' rules
  expect_error(survival_quantile_routine(m, 1:2, c(0.5, 2), "const_dens"), "`probs` must hold numbers in [0, 1]; probs[2] is 2.",
               fixed = TRUE, class = "lumevita_argument_error")
  expect_error(restricted_mean_routine(m, 1:2, c(1, NA), "const_dens"), "`tau` must not contain NA or NaN.",
               fixed = TRUE, class = "lumevita_argument_error")
})

test_that("quantiles, sampled times and restricted means are those of the curve survival_at() draws", {
  times <- c(1, 2, 4, 5)
  rows <- rbind(falling = c(0.9, 0.6, 0.45, 0.2), to_zero = c(0.9, 0.5, 0, 0), ends_at_zero = c(0.9, 0.7, 0.4, 0),
                flat = c(0.9, 0.5, 0.5, 0.5), rising_end = c(0.9, 0.6, 0.3, 0.36), zero_first = c(0, 0, 0, 0),
                nearly_flat = 0.7 - c(0, 1e-9, 2e-9, 4e-9))
  levels <- c(0.95, 0.9, 0.8, 0.7 - 3e-9, 0.6, 0.5, 0.45, 0.35, 0.3, 0.2, 0.1, 0)
  far <- seq(0, 60, by = 0.25)
  # x is where the row's curve gets down to L: above L just before x (unless
  # x is 0), at or below L at x or just after it; never there when x is Inf
  expect_crossings <- function(i, x, L, method, label) {
    S <- function(t) unname(survival_at(rows[i, , drop = FALSE], times, t, method)[1, ])
    finite <- is.finite(x)
    d <- 1e-7 * pmax(1, x[finite])
    expect_true(all(pmin(S(x[finite]), S(x[finite] + d)) <= L[finite]), label = label)
    before <- x[finite] > 0
    expect_true(all(S(x[finite][before] - d[before]) > L[finite][before]), label = label)
    if (!all(finite)) {
      beyond <- S(far)   # one evaluation serves every level that is never reached
      for (l in L[!finite]) expect_true(all(beyond > l), label = label)
    }
  }
  for (method in methods) {
    # the level of p = 1 - L is 1 - p, which need not be L
    q <- survival_quantile(rows, times, 1 - levels, method)
    set.seed(606)
    x <- sample_event_times(rows, times, method, size = 100)
    set.seed(606)
    u <- matrix(runif(length(x)), nrow(rows))
    tau <- c(0.5, 1, 3, 4.5, 5, 7, 12)
    m <- restricted_mean(rows, times, tau, method)
    for (i in seq_len(nrow(rows))) {
      label <- paste(method, rownames(rows)[i])
      expect_crossings(i, q[i, ], 1 - (1 - levels), method, paste(label, "quantiles"))
      expect_crossings(i, x[i, ], u[i, ], method, paste(label, "sampled times"))
      # the area under survival_at(), piece by piece (a const_dens end kinks
      # where it reaches 0)
      S <- function(t) unname(survival_at(rows[i, , drop = FALSE], times, t, method)[1, ])
      kinks <- c(0, times)
      if (method == "const_dens" && rows[i, 3] > rows[i, 4]) kinks <- c(kinks, 5 + rows[i, 4] / (rows[i, 3] - rows[i, 4]))
      # each piece is integrated once and its value shared by every tau it lies below
      pieces <- new.env()
      piece <- function(lo, hi) {
        key <- sprintf("%a %a", lo, hi)
        if (is.null(pieces[[key]])) pieces[[key]] <- integrate(S, lo, hi, rel.tol = 1e-12, subdivisions = 500)$value
        pieces[[key]]
      }
      area <- vapply(tau, function(h) {
        b <- sort(unique(c(kinks[kinks < h], h)))
        sum(mapply(piece, head(b, -1), b[-1]))
      }, numeric(1))
      expect_equal(unname(m[i, ]), area, tolerance = 1e-9, label = paste(label, "restricted means"))
    }
  }
})

# The time at which a step incidence gets up to p, one cell at a time, as the
# first grid time whose stored value is at least p.
ref_cif_quantile <- function(f, t, p) {
  if (p <= 0) return(0)
  for (k in seq_along(t)) {
    if (is.na(f[k])) return(f[k])
    if (f[k] >= p) return(t[k])
  }
  Inf
}

test_that("quantiles of cumulative incidence: the first grid time at the level, compared with it directly", {
  set.seed(25)
  for (case in 1:40) {
    n <- sample(1:4, 1)
    k <- sample(1:6, 1)
    grid <- sort(sample(c(0, cumsum(runif(8))), k))
    # rising rows: running sums of uniforms over k
    f <- matrix(runif(n * k), n) %*% upper.tri(diag(k), diag = TRUE) / k
    f[sample(length(f), sample(0:2, 1))] <- sample(c(NA, NaN), 1)
    # levels at stored values too
    p <- c(0, sort(runif(3, 0, 0.9)), stats::na.omit(c(f, 0.5))[1], 1)
    got <- cif_quantile(f, grid, p)
    want <- matrix(NA_real_, n, length(p))
    for (i in seq_len(n)) for (j in seq_along(p)) want[i, j] <- ref_cif_quantile(f[i, ], grid, p[j])
    expect_identical(unname(got), want, label = paste("case", case))
  }
  # a value one unit in the last place below the level does not reach it,
  # though 1 - F rounds onto 1 - p: the survival route would say it does
  just_below <- 0.1 - 2^-56
  expect_identical(1 - just_below, 1 - 0.1)
  f <- rbind(a = c(just_below, 0.1, 0.5), b = c(0.1, 0.2, 0.25))
  expect_identical(cif_quantile(f, c(1, 2, 4), c(0.1, 0.25, 0.5)),
                   rbind(a = c(`0.1` = 2, `0.25` = 4, `0.5` = 4), b = c(1, 4, Inf)))
  expect_identical(unname(survival_quantile(1 - f, c(1, 2, 4), 0.1, "const_surv")[1, 1]), 1)
  # a first grid time 0 holds the incidence at 0; the levels in any order; names kept
  expect_identical(cif_quantile(rbind(x = c(0.2, 0.4)), c(0, 3), c(0.3, 0.2, 0)),
                   rbind(x = c(`0.3` = 3, `0.2` = 0, `0` = 0)))
  expect_argument_errors(list(
    list(quote(cif_quantile(f, c(1, 2), 0.5)), "`times` must give one time per column: 3 columns but 2 times."),
    list(quote(cif_quantile(f, c(1, 2, 4), 1.5)), "`probs` must hold numbers in [0, 1]; probs[1] is 1.5."),
    list(quote(cif_quantile(f * 3, c(1, 2, 4), 0.5)),
         "`cif` must hold cumulative incidences in [0, 1] (or NA), but row 1, column 3 holds 1.5; clamp_survival(eps = 0) brings values into range."),
    list(quote(cif_quantile(f, c(1, 2, 4), 0.5, "const_haz")), "unused argument: \"const_haz\".")
  ))
})

test_that("incidence quantiles of Aalen-Johansen and cuminc curves: the inverse of their incidence, with limits", {
  quiet_past_followup()   # levels some curves never reach
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  probs <- c(0.01, 0.05, 0.1, 0.2, 0.3, 0.5)
  # the first of a model's times at which its incidence is at least p
  inverse <- function(time, f, p) vapply(p, function(pp) { k <- which(f >= pp)[1]; if (is.na(k)) Inf else time[k] }, 0)
  fits <- list(survival::survfit(Surv(etime, event) ~ sex, data = mgus_events()))
  if (requireNamespace("riskRegression", quietly = TRUE)) {
    mel <- dataset("Melanoma", "riskRegression")
    mel$event <- factor(mel$status, 0:2, c("censored", "melanoma", "other"))
    fits <- c(fits, list(survival::survfit(Surv(time, event) ~ 1, data = mel)))
  }
  for (aj in fits) {
    states <- setdiff(aj$states, aj$states[1])
    set <- as_curves(aj)
    got <- cif_quantile(set, probs, limits = TRUE)
    expect_true(all(got$lower <= got$estimate & got$estimate <= got$upper))
    strata <- if (is.null(aj$strata)) list(NULL) else as.list(names(aj$strata))
    for (s in strata) {
      part <- if (is.null(s)) aj else aj[s, ]
      for (state in states) {
        k <- match(state, aj$states)
        row <- if (is.null(s)) state else paste0(s, ", ", state)
        row <- if (row %in% rownames(got$estimate)) row else paste0(row, ": 1")
        expect_identical(unname(got$estimate[row, ]), inverse(part$time, part$pstate[, k], probs), label = row)
        # the upper limit curve gets up to a level first: the lower end of the interval
        expect_identical(unname(got$lower[row, ]), inverse(part$time, part$upper[, k], probs), label = row)
        expect_identical(unname(got$upper[row, ]), inverse(part$time, part$lower[, k], probs), label = row)
      }
    }
  }
  skip_if_not_installed("cmprsk")
  skip_if_not_installed("riskRegression")
  # cuminc's curves, groups and causes: its own estimates inverted
  ci <- cmprsk::cuminc(mel$time, mel$status, mel$sex)
  got <- cif_quantile(as_curves(ci), probs)
  for (name in setdiff(names(ci), "Tests")) {
    expect_identical(unname(got[name, ]), inverse(ci[[name]]$time, ci[[name]]$est, probs), label = name)
  }
})
