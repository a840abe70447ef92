# Every routine against the cell-by-cell reference of helper-reference.R, to
# the last bit, on random inputs whose arithmetic rounds (no value is an exact
# binary fraction) and on the IEEE corners. NA meets no NaN in one operation
# here: which of two NaN operands the hardware returns, R's NA or the NaN,
# depends on the order the compiler put them in, so NA gets inputs of its own.

corner_values <- c(0, neg_zero, 1, NaN, Inf, -Inf, 4 / 3, -1 / 7, 1e-13 / 3, 0.6, 0.6)
na_corner_values <- c(0, neg_zero, 1, 4 / 3, -1 / 7, 1e-13 / 3, 0.6, 0.6, NA)

# Survival rows with a quarter of their cells taken from the corners.
hostile_curves <- function(n, k, pool = corner_values) {
  s <- random_curves(n, k)
  hit <- runif(n * k) < 0.25
  s[hit] <- sample(pool, sum(hit), replace = TRUE)
  s
}

# Grids of every shape the kernels meet: ties (inside and at the end), a
# start at 0, one point (positive or 0), a NaN, and integers, whose integer
# exponents reach pow's signed zeros and infinities.
random_grids <- function() {
  g <- cumsum(runif(6, 0.05, 1) / 0.7)
  list(plain = g, ties = g[c(1, 2, 2, 3, 4, 5, 5)], from_zero = c(0, g[1:4]),
       one_point = g[1], zero_point = 0, nan_inside = c(g[1:2], NaN, g[3]),
       integers = c(1, 2, 3, 4))
}

# Where the straight line through a row's last two points reaches 0: after the
# grid, const_dens gives 0 from there on.
zero_crossing <- function(s, times) {
  e <- end_points(s, times)
  r <- (e$S0 - e$S1) / (e$T1 - e$T0)
  e$T1 + e$S1 / r
}

# Evaluation times for a grid: 0, -0, negative, NaN, infinite, the grid times
# themselves, the zero crossings of two rows and times inside and beyond the
# grid. Sorted (NaN last); zeros first, then NaN and a negative time, which
# must still find the cursor where it started; and shuffled.
random_orders <- function(times, mat) {
  top <- max(c(1, times[is.finite(times)]))
  z <- c(zero_crossing(mat[1, ], times), zero_crossing(mat[2, ], times))
  x <- c(0, neg_zero, -runif(1) / 0.7, NaN, Inf, times[sample.int(length(times), 3, replace = TRUE)],
         z[is.finite(z)], runif(9, 0, 1.6 * top))
  sorted <- sort(x, na.last = TRUE)
  zeros_first <- c(0, neg_zero, NaN, -runif(1) / 0.7, sorted[!is.na(sorted)])
  list(sorted = sorted, zeros_first = zeros_first, shuffled = sample(x))
}

interp_routines <- list(
  surv = list(c_interp_surv_mat, ref_interp_surv),
  hazard = list(c_interp_hazard_mat, ref_interp_hazard),
  density = list(c_interp_density_mat, ref_interp_density)
)

expect_interp_reference <- function(mat, times, new_times, label) {
  for (name in names(interp_routines)) {
    for (method in methods) {
      expect_same_bits(interp_routines[[name]][[1]](mat, times, new_times, method),
                       interp_routines[[name]][[2]](mat, times, new_times, method),
                       sprintf("%s %s (%s)", name, method, label))
    }
  }
  expect_same_bits(c_interp_cif_mat(mat, times, new_times), ref_interp_cif(mat, times, new_times),
                   sprintf("cif (%s)", label))
}

test_that("interpolations agree with the reference on hostile grids, rows and times", {
  for (seed in 1:3) {
    set.seed(seed)
    grids <- random_grids()
    for (g in names(grids)) {
      times <- grids[[g]]
      # sometimes columns beyond the grid, which must be ignored
      mat <- hostile_curves(4, length(times) + sample(0:1, 1))
      orders <- random_orders(times, mat)
      for (o in names(orders)) {
        expect_interp_reference(mat, times, orders[[o]], sprintf("seed %d, %s grid, %s times", seed, g, o))
      }
    }
  }
  # an integer grid, times sorted and backwards: negative and integer
  # exponents, and rows that bring -0 to the unit clamp (a negative a times
  # pow(-0, u) = +0, and 0.4 * pow(0.4 / -Inf, 1) after the grid) and -Inf as
  # the left end of a floored ratio
  m <- rbind(c(0.9, 0.6, 0.3, 0.2), c(0.9, 0, 0.5, 0.25), c(0.5, 0.8, -Inf, 0.4), c(1.5, NaN, 0.3, neg_zero),
             c(-1 / 7, 0, 0.5, 0.4), c(0.9, -Inf, 0, 0.3))
  expect_interp_reference(m, 1:4, c(-1, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 5, 5.5), "integer grid")
  expect_interp_reference(m, 1:4, c(3.5, 5, 1.5, 2, 1, 0.5, -1, 3, 2.5, 5.5), "integer grid, backwards")
})

test_that("interpolations agree with the reference where NA stands in the rows", {
  for (seed in 4:5) {
    set.seed(seed)
    grids <- random_grids()[c("plain", "from_zero", "one_point")]
    for (g in names(grids)) {
      times <- grids[[g]]
      mat <- hostile_curves(4, length(times), na_corner_values)
      orders <- random_orders(times, mat)
      for (o in names(orders)) {
        nt <- orders[[o]]
        expect_interp_reference(mat, times, nt[is.finite(nt)], sprintf("NA, seed %d, %s grid, %s times", seed, g, o))
      }
    }
  }
})

test_that("the exported interpolations agree with their reference on hostile rows", {
  # the exported functions' rules: zeros before, inside and at the end, rising
  # and nearly flat pieces; times up to Inf (values outside [0, 1] are refused
  # and missing values are test-api.R's)
  pool <- c(0, neg_zero, 1, 1e-13 / 3, 0.6, 0.6, 0.6 * (1 - 2^-40), 0.999)
  refs <- list(survival = ref_interp_surv, hazard = ref_interp_hazard, density = ref_interp_density)
  for (seed in 10:12) {
    set.seed(seed)
    grids <- random_grids()[c("plain", "from_zero", "one_point", "integers")]
    for (g in names(grids)) {
      times <- grids[[g]]
      mat <- hostile_curves(6, length(times), pool)
      if (times[1] == 0) mat[, 1] <- 1
      nt <- random_orders(times, mat)$sorted
      nt <- nt[!is.na(nt) & nt >= 0]
      for (quantity in names(refs)) {
        for (method in methods) {
          expect_same_bits(unname(exported_values[[quantity]](mat, times, nt, method)),
                           refs[[quantity]](mat, times, nt, method, exported = TRUE),
                           sprintf("exported %s %s (seed %d, %s grid)", quantity, method, seed, g))
        }
      }
    }
  }
})

test_that("conversions agree with the reference, by right ends and by trapezoids", {
  for (seed in 6:8) {
    set.seed(seed)
    g <- cumsum(runif(5, 0.05, 1) / 0.7)
    grids <- list(plain = g, from_zero = c(neg_zero, g[1:4]), ties = g[c(1, 2, 2, 3, 3)], falling = rev(g),
                  nan_inside = c(g[1:2], NaN, g[3:4]), longer = c(g, 9, 10), one_point = g[1])
    # values near the largest double: (a + b) * d may overflow where
    # (a + b) * 0.5 * d does not
    rates <- list(rates = random_curves(4, 5) / 0.7, corners = hostile_curves(4, 5),
                  na = hostile_curves(4, 5, na_corner_values), huge = hostile_curves(4, 5, c(1.7e308, -1.7e308, 0.6)))
    for (g in names(grids)) {
      times <- grids[[g]]
      for (r in names(rates)) {
        # NA meets no NaN: keep it off the grid with a NaN
        if (r == "na" && anyNA(times)) next
        v <- rates[[r]][, seq_len(min(5, length(times))), drop = FALSE]
        label <- sprintf("seed %d, %s grid, %s", seed, g, r)
        for (trapezoid in c(FALSE, TRUE)) {
          expect_same_bits(c_cont_haz_to_surv_mat(v, times, trapezoid), ref_cont_haz_to_surv(v, times, trapezoid),
                           paste("cont haz,", label, if (trapezoid) "trapezoid"))
          expect_same_bits(c_cont_dens_to_surv_mat(v, times, trapezoid), ref_cont_dens_to_surv(v, times, trapezoid),
                           paste("cont dens,", label, if (trapezoid) "trapezoid"))
          # the exported function on the grids it takes, infinite values at time 0 among them
          if (g %in% c("plain", "from_zero", "one_point")) {
            v[, 1] <- c(Inf, -Inf, v[3:4, 1])
            for (from in c("hazard", "density")) {
              ref <- if (from == "hazard") ref_cont_haz_to_surv else ref_cont_dens_to_surv
              expect_same_bits(continuous_to_survival(v, times, from, trapezoid), ref(v, times, trapezoid, exported = TRUE),
                               paste("exported", from, label, if (trapezoid) "trapezoid"))
            }
          }
        }
      }
    }
    for (r in names(rates)) {
      h <- rates[[r]] / 2
      expect_same_bits(c_disc_haz_to_surv_mat(h), ref_disc_haz_to_surv(h), paste("disc haz,", r))
      expect_same_bits(c_disc_dens_to_surv_mat(h), ref_disc_dens_to_surv(h), paste("disc dens,", r))
    }
  }
  # integrals of exactly 1, where 1 - A is +0 and not -0
  v <- rbind(c(0.5, 0, 0.25), c(0.25, 0.5, 0))
  for (trapezoid in c(FALSE, TRUE)) {
    expect_same_bits(c_cont_dens_to_surv_mat(v, c(2, 3, 5), trapezoid), ref_cont_dens_to_surv(v, c(2, 3, 5), trapezoid),
                     paste("cont dens, integral of 1", if (trapezoid) "trapezoid"))
  }
})

test_that("matrix checks and clamping agree with the reference", {
  set.seed(9)
  keys <- c("surv", "prob", "dens", "cdf", "cif", "haz")
  # few distinct values, so that rows often tie, rise and fall
  pool <- c(0, neg_zero, 1, 0.3, 0.3, 0.7, 0.7, 1 + 1e-15, -1e-300, NaN, NA, Inf, -Inf)
  bounds <- c(0.01, 0.1, 0, neg_zero, 1.1, -0.1, NaN)
  for (k in 1:150) {
    m <- matrix(sample(pool, 6, replace = TRUE), sample(1:3, 1))
    # two in three are curves that pass their order tests, but for their NaN
    if (k %% 3 != 2) {
      nan <- is.na(m)
      m <- t(apply(replace(m, nan, 0.5), 1, sort, decreasing = k %% 3 == 1))
      m[nan] <- NaN
    }
    got <- vapply(keys, function(key) c_assert_prob_matrix(m, key), NA)
    want <- vapply(keys, function(key) ref_assert_prob_matrix(m, key), NA)
    ok <- identical(got, want)
    expect(ok, if (!ok) sprintf("kinds %s judged otherwise on %s", toString(keys[got != want]), deparse(m)))
    eps <- sample(bounds, 1)
    tol <- sample(bounds, 1)
    m <- rbind(m, rep_len(c(eps, -tol, tol + 1, 1 + 2 * tol), ncol(m)))
    want <- ref_clamp_surv(m, eps, tol)
    copy <- m * 1
    warned <- FALSE
    got <- withCallingHandlers(c_clamp_surv(copy, eps, tol), warning = function(w) {
      warned <<- TRUE
      invokeRestart("muffleWarning")
    })
    label <- sprintf("clamp (eps %s, tol %s)", eps, tol)
    expect_same_bits(got, want$mat, label)
    expect(identical(warned, want$warned), paste(label, if (warned) "warned" else "did not warn"))
  }
})
