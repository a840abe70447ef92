# A slow reference of every compiled routine: plain R, one row and one cell at
# a time, each formula with the grouping of operations it is defined with.
# The tests hold the routines to it bit for bit, so that a formula rewritten
# in an order that is only equal on paper, or a guard or comparison changed,
# shows on random inputs. Comparisons go through isTRUE(): like IEEE
# comparisons, they are false when a side is NaN or NA.

# R's NA_real_ is a signalling NaN to the C library: pow() does not take its
# shortcuts (x^0 = 1, 1^y = 1) for it and returns the NA.
is_na_value <- function(x) is.na(x) && !is.nan(x)

# pow() of the C library. R's ^ calls it for finite, non-zero x other than 1
# and finite y other than 0 and 2, and answers the other cases itself, not
# always alike: x^2 is x * x (pow(x, 2) differs in the last bit in about one
# case in 250), 0^y and (-Inf)^y drop the sign of a zero or infinity, negative
# bases with infinite exponents give NaN, and NA^0 and 1^NA give 1. So the
# IEEE cases are spelt out and ^ is left where it is pow; an exponent of
# exactly 2 stops, since no R route gives pow's rounding there.
c_pow <- function(x, y) {
  if (!is.na(y) && y == 0) return(if (is_na_value(x)) x else 1)
  if (!is.na(x) && x == 1) return(if (is_na_value(y)) y else 1)
  if (is.na(x)) return(x)
  if (is.na(y)) return(y)
  integer <- is.finite(y) && y == trunc(y)
  odd <- integer && abs(y) %% 2 == 1
  if (x == 0) {
    if (y < 0) return(if (odd) 1 / x else Inf)
    return(if (odd) x else 0)
  }
  if (is.infinite(y)) {
    if (x == -1) return(1)
    return(if ((abs(x) < 1) == (y < 0)) Inf else 0)
  }
  if (is.infinite(x)) {
    if (x > 0) return(if (y < 0) 0 else Inf)
    if (y < 0) return(if (odd) 1 / x else 0)
    return(if (odd) x else Inf)
  }
  if (x < 0 && !integer) return(NaN)
  if (y == 2) stop("pow(x, 2) with x = ", sprintf("%a", x), ": change the fixture")
  x^y
}

# log() of the C library: R's log is that function, but warns on NaN results.
c_log <- function(x) if (isTRUE(x < 0)) NaN else log(x)

# 1 for x >= 1 and NaN, +0 for x <= 0 (-0 included), x otherwise.
unit_clamp <- function(x) {
  if (is.na(x) || x >= 1) return(1)
  if (x <= 0) return(0)
  x
}

survival_floor <- 1e-12

# R / L, with R <= 0 replaced by the survival floor, or by L when L already
# lies below the floor.
floored_ratio <- function(L, R) {
  if (isTRUE(R <= 0)) return((if (isTRUE(L < survival_floor)) L else survival_floor) / L)
  R / L
}

# The place of t on the grid, given the cursor c (0-based as in the kernels:
# the last grid time passed, -1 for none); times[c + 1] is the grid time at c.
# The cursor moves forward only and stops on the last of equal grid times.
grid_step <- function(times, t, c) {
  if (isTRUE(t == 0)) return(list(case = "origin", c = c))
  T <- length(times)
  while (c < T - 1 && isTRUE(times[c + 2] <= t)) c <- c + 1
  case <- if (c == -1) {
    "before"
  } else if (isTRUE(t == times[c + 1])) {
    "grid"
  } else if (c == T - 1) {
    "after"
  } else {
    "between"
  }
  list(case = case, c = c)
}

# The two points the curve is extended from after the grid: the last two grid
# points, or the origin (0, 1) and the only one.
end_points <- function(s, times) {
  T <- length(times)
  if (T >= 2) return(list(T0 = times[T - 1], S0 = s[T - 1], T1 = times[T], S1 = s[T]))
  list(T0 = 0, S0 = 1, T1 = times[1], S1 = s[1])
}

# Walks every row over new_times with its own cursor; cell(s, times, t, step,
# method) gives one value from the row s, the time and the place on the grid.
ref_sweep <- function(mat, times, new_times, method, cell) {
  res <- matrix(0, nrow(mat), length(new_times))
  for (i in seq_len(nrow(mat))) {
    s <- mat[i, ]
    c <- -1
    for (j in seq_along(new_times)) {
      step <- grid_step(times, new_times[j], c)
      c <- step$c
      res[i, j] <- cell(s, times, new_times[j], step, method)
    }
  }
  res
}

ref_interp_surv <- function(mat, times, new_times, method) {
  ref_sweep(mat, times, new_times, method, surv_cell)
}

surv_cell <- function(s, times, t, step, method) {
  c <- step$c
  switch(step$case,
    origin = 1,
    before = {
      u <- t / times[1]
      switch(method, const_surv = 1,
             const_dens = unit_clamp(1 + (s[1] - 1) * u),
             const_haz = unit_clamp(c_pow(s[1], u)))
    },
    grid = s[c + 1],
    between = {
      a <- s[c + 1]
      b <- s[c + 2]
      u <- (t - times[c + 1]) / (times[c + 2] - times[c + 1])
      switch(method, const_surv = a,
             const_dens = unit_clamp(a + (b - a) * u),
             const_haz = if (isTRUE(a == 0)) 0 else unit_clamp(a * c_pow(b / a, u)))
    },
    after = {
      e <- end_points(s, times)
      if (isTRUE(e$S1 <= 0)) {
        0
      } else if (method == "const_surv" || isTRUE(e$T1 - e$T0 == 0)) {
        e$S1
      } else if (method == "const_dens") {
        r <- (e$S0 - e$S1) / (e$T1 - e$T0)
        z <- e$T1 + e$S1 / r
        if (isTRUE(t >= z)) 0 else e$S1 - (t - e$T1) * r
      } else {
        unit_clamp(e$S1 * c_pow(e$S1 / e$S0, (t - e$T1) / (e$T1 - e$T0)))
      }
    })
}

# The hazard and the density at t = 0: the constant density or hazard of the
# interval that starts at time 0 (it skips a first grid time that is not
# positive); 0 without such an interval.
ref_origin_rate <- function(s, times, method) {
  if (method == "const_surv") return(0)
  if (isTRUE(times[1] > 0)) {
    w <- times[1]
    v <- s[1]
  } else if (length(times) >= 2) {
    w <- times[2]
    v <- s[2]
  } else {
    return(0)
  }
  if (method == "const_dens") return((1 - v) / w)
  -c_log(if (isTRUE(v > 0)) v else survival_floor) / w
}

# The previous point of the grid time at the cursor (the origin for the first)
# and the length of the interval from it.
previous_point <- function(s, times, c) {
  if (c >= 1) return(list(p = s[c], delta = times[c + 1] - times[c]))
  list(p = 1, delta = times[1])
}

ref_interp_hazard <- function(mat, times, new_times, method) {
  ref_sweep(mat, times, new_times, method, hazard_cell)
}

hazard_cell <- function(s, times, t, step, method) {
  c <- step$c
  if (step$case == "origin") return(ref_origin_rate(s, times, method))
  if (method == "const_surv" && step$case != "grid") return(0)
  switch(step$case,
    before = switch(method,
      const_dens = {
        f <- (1 - s[1]) / times[1]
        f / (1 - f * t)
      },
      const_haz = -c_log(floored_ratio(1, s[1])) / times[1]),
    grid = {
      a <- s[c + 1]
      pp <- previous_point(s, times, c)
      p <- pp$p
      switch(method,
        const_surv = if (isTRUE(p == 0)) 0 else 1 - a / p,
        const_dens = if (isTRUE(a == 0)) 0 else ((p - a) / pp$delta) / a,
        const_haz = if (isTRUE(p == 0)) 0 else -c_log(floored_ratio(p, a)) / pp$delta)
    },
    between = {
      a <- s[c + 1]
      b <- s[c + 2]
      delta <- times[c + 2] - times[c + 1]
      switch(method,
        const_dens = if (isTRUE(a > 0)) {
          f <- (a - b) / delta
          f / (a - f * (t - times[c + 1]))
        } else {
          0
        },
        const_haz = if (isTRUE(a == 0)) 0 else -c_log(floored_ratio(a, b)) / delta)
    },
    after = {
      e <- end_points(s, times)
      if (isTRUE(e$S1 <= 0) || isTRUE(e$T1 - e$T0 == 0)) {
        0
      } else if (method == "const_dens") {
        r <- (e$S0 - e$S1) / (e$T1 - e$T0)
        z <- e$T1 + e$S1 / r
        if (isTRUE(z > t)) r / (e$S1 - (t - e$T1) * r) else 0
      } else {
        -c_log(e$S1 / e$S0) / (e$T1 - e$T0)
      }
    })
}

ref_interp_density <- function(mat, times, new_times, method) {
  ref_sweep(mat, times, new_times, method, density_cell)
}

density_cell <- function(s, times, t, step, method) {
  c <- step$c
  if (step$case == "origin") return(ref_origin_rate(s, times, method))
  if (method == "const_surv" && step$case != "grid") return(0)
  switch(step$case,
    before = switch(method,
      const_dens = (1 - s[1]) / times[1],
      const_haz = {
        q <- floored_ratio(1, s[1])
        u <- t / times[1]
        (c_pow(q, u) * 1) * (-c_log(q) / times[1])
      }),
    grid = {
      a <- s[c + 1]
      pp <- previous_point(s, times, c)
      p <- pp$p
      switch(method,
        const_surv = p - a,
        const_dens = (p - a) / pp$delta,
        const_haz = if (c >= 1 && isTRUE(p == 0)) 0 else a * (-c_log(floored_ratio(p, a)) / pp$delta))
    },
    between = {
      a <- s[c + 1]
      b <- s[c + 2]
      delta <- times[c + 2] - times[c + 1]
      switch(method,
        const_dens = (a - b) / delta,
        const_haz = if (isTRUE(a == 0)) 0 else {
          q <- floored_ratio(a, b)
          u <- (t - times[c + 1]) / delta
          (c_pow(q, u) * a) * (-c_log(q) / delta)
        })
    },
    after = {
      e <- end_points(s, times)
      if (isTRUE(e$S1 <= 0) || isTRUE(e$T1 - e$T0 == 0)) {
        0
      } else if (method == "const_dens") {
        r <- (e$S0 - e$S1) / (e$T1 - e$T0)
        z <- e$S1 / r + e$T1
        if (isTRUE(t < z)) r else 0
      } else {
        q <- e$S1 / e$S0
        D <- e$T1 - e$T0
        (c_pow(q, (t - e$T1) / D) * e$S1) * (-c_log(q) / D)
      }
    })
}

# A right-continuous step function from 0: its own cursor, used only inside
# the grid; the two ends are tested afresh for every time.
ref_interp_cif <- function(mat, times, new_times) {
  T <- length(times)
  res <- matrix(0, nrow(mat), length(new_times))
  for (i in seq_len(nrow(mat))) {
    c <- 0
    for (j in seq_along(new_times)) {
      t <- new_times[j]
      res[i, j] <- if (isTRUE(times[1] > t)) {
        0
      } else if (isTRUE(t >= times[T])) {
        mat[i, T]
      } else {
        while (c < T - 1 && isTRUE(times[c + 2] <= t)) c <- c + 1
        mat[i, c + 1]
      }
    }
  }
  res
}

# Survival from discrete hazards and densities: one running product or sum
# per row, left to right.
ref_disc_haz_to_surv <- function(mat) {
  res <- matrix(0, nrow(mat), ncol(mat))
  for (i in seq_len(nrow(mat))) {
    run <- 1
    for (j in seq_len(ncol(mat))) {
      run <- run * (1 - mat[i, j])
      res[i, j] <- run
    }
  }
  res
}

ref_disc_dens_to_surv <- function(mat) {
  res <- matrix(0, nrow(mat), ncol(mat))
  for (i in seq_len(nrow(mat))) {
    run <- 0
    for (j in seq_len(ncol(mat))) {
      run <- run + mat[i, j]
      res[i, j] <- 1 - run
    }
  }
  res
}

# Survival from continuous hazards or densities: the integral from time 0 by
# the right end of each interval, or by trapezoids after the first.
ref_cont_to_surv <- function(mat, times, trapezoid, last) {
  m <- ncol(mat)
  d <- numeric(m)
  for (j in seq_len(m)) d[j] <- if (j == 1) times[1] else times[j] - times[j - 1]
  res <- matrix(0, nrow(mat), m)
  for (i in seq_len(nrow(mat))) {
    v <- mat[i, ]
    A <- 0
    for (j in seq_len(m)) {
      A <- if (j == 1) {
        v[1] * d[1]
      } else {
        A + (if (trapezoid) (v[j - 1] + v[j]) * 0.5 else v[j]) * d[j]
      }
      res[i, j] <- last(A)
    }
  }
  res
}

ref_cont_haz_to_surv <- function(mat, times, trapezoid) {
  ref_cont_to_surv(mat, times, trapezoid, function(A) exp(-A))
}

ref_cont_dens_to_surv <- function(mat, times, trapezoid) {
  ref_cont_to_surv(mat, times, trapezoid, function(A) 1 - A)
}

ref_assert_prob_matrix <- function(mat, type) {
  for (i in seq_len(nrow(mat))) {
    for (j in seq_len(ncol(mat))) {
      v <- mat[i, j]
      if (isTRUE(v < 0) || isTRUE(v > 1)) return(FALSE)
      if (j >= 2) {
        p <- mat[i, j - 1]
        if (type == "surv" && isTRUE(v > p)) return(FALSE)
        if (type %in% c("cdf", "cif") && isTRUE(v < p)) return(FALSE)
      }
    }
  }
  TRUE
}

# The clamped matrix and whether some value lay beyond the tolerance.
ref_clamp_surv <- function(mat, eps, tol) {
  warned <- FALSE
  for (k in seq_along(mat)) {
    x <- mat[k]
    if (isTRUE(x < -tol) || isTRUE(x > tol + 1)) warned <- TRUE
    if (isTRUE(x > 1)) {
      mat[k] <- 1
    } else if (isTRUE(x < eps)) {
      mat[k] <- eps
    }
  }
  list(mat = mat, warned = warned)
}

# Two matrices alike to the last bit: the same shape, NA where NA, NaN where
# NaN, equal numbers and zeros of the same sign. A failure shows the first
# cells that differ, in hexadecimal.
expect_same_bits <- function(object, expected, label) {
  same <- if (identical(dim(object), dim(expected))) {
    ifelse(is.na(expected), is.na(object) & is.nan(object) == is.nan(expected),
           !is.na(object) & object == expected & 1 / object == 1 / expected)
  } else {
    FALSE
  }
  bad <- which(!same, arr.ind = TRUE)
  cells <- if (length(bad) && is.matrix(bad)) {
    head(sprintf("(%d, %d): %a, not %a", bad[, 1], bad[, 2], object[bad], expected[bad]), 3)
  } else {
    sprintf("dim %s, not %s", toString(dim(object)), toString(dim(expected)))
  }
  expect(length(bad) == 0 && identical(dim(object), dim(expected)),
         sprintf("%s differs from the reference at %s", label, paste(cells, collapse = "; ")))
  invisible(object)
}
