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

# The exported functions' rules (`exported = TRUE` below) add to these
# formulas what makes their answers those of one curve: where the curve is at
# 0 on the stretch a value is taken from, the density is 0 and the hazard Inf
# (1, every survivor lost, for the discrete hazard under const_surv); a
# const_haz piece that starts or ends at 0 (or below) is 0 inside; a flat
# const_dens end stays flat up to t = Inf and its line within [0, 1]; a rising
# const_haz end held at 1 has hazard and density 0; and the const_haz hazard
# of a piece is log_ratio()'s, which keeps its digits on nearly flat pieces,
# in place of the log of the floored ratio.

# log(num / den), through log1p of the exact difference near 1.
log_ratio <- function(num, den) {
  r <- num / den
  if (isTRUE(r > 0.5) && isTRUE(r < 2)) return(log1p((num - den) / den))
  c_log(r)
}

# The constant hazard of a const_haz piece of length len from a to b.
piece_hazard <- function(a, b, len) -log_ratio(b, a) / len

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

# The line that const_dens carries on past the grid through the end points:
# its fall r a unit of time and its zero crossing z.
end_line <- function(e) {
  r <- (e$S0 - e$S1) / (e$T1 - e$T0)
  list(r = r, z = e$T1 + e$S1 / r)
}

# Whether that line is gone at t (survival 0), and its height there, under
# the exported rules: a flat line (r == 0) is neither gone nor NaN at t = Inf.
line_gone <- function(e, l, t) {
  isTRUE(e$S1 <= 0) || (isTRUE(t >= l$z) && isTRUE(l$r != 0))
}
line_height <- function(e, l, t) if (isTRUE(l$r == 0)) e$S1 else e$S1 - (t - e$T1) * l$r

# Walks every row over new_times with its own cursor; cell(s, times, t, step,
# method, exported) gives one value from the row s, the time and the place on
# the grid, under the plain routines' rules or the exported functions'.
ref_sweep <- function(mat, times, new_times, method, cell, exported) {
  res <- matrix(0, nrow(mat), length(new_times))
  for (i in seq_len(nrow(mat))) {
    s <- mat[i, ]
    c <- -1
    for (j in seq_along(new_times)) {
      step <- grid_step(times, new_times[j], c)
      c <- step$c
      res[i, j] <- cell(s, times, new_times[j], step, method, exported)
    }
  }
  res
}

ref_interp_surv <- function(mat, times, new_times, method, exported = FALSE) {
  ref_sweep(mat, times, new_times, method, surv_cell, exported)
}

# Under const_haz, the piece from a to b u of the way along; 0 inside where
# it starts or ends at 0 (under the exported rules, at or below 0).
exp_piece <- function(a, b, u, exported) {
  dead <- if (exported) isTRUE(a <= 0) || isTRUE(b <= 0) else isTRUE(a == 0)
  if (dead) 0 else unit_clamp(a * c_pow(b / a, u))
}

surv_cell <- function(s, times, t, step, method, exported = FALSE) {
  c <- step$c
  switch(step$case,
    origin = 1,
    before = {
      u <- t / times[1]
      switch(method, const_surv = 1,
             const_dens = unit_clamp(1 + (s[1] - 1) * u),
             const_haz = if (exported) exp_piece(1, s[1], u, TRUE) else unit_clamp(c_pow(s[1], u)))
    },
    grid = s[c + 1],
    between = {
      a <- s[c + 1]
      b <- s[c + 2]
      u <- (t - times[c + 1]) / (times[c + 2] - times[c + 1])
      switch(method, const_surv = a,
             const_dens = unit_clamp(a + (b - a) * u),
             const_haz = exp_piece(a, b, u, exported))
    },
    after = {
      e <- end_points(s, times)
      if (isTRUE(e$S1 <= 0)) {
        0
      } else if (method == "const_surv" || isTRUE(e$T1 - e$T0 == 0)) {
        e$S1
      } else if (method == "const_dens") {
        l <- end_line(e)
        if (exported) {
          if (line_gone(e, l, t)) 0 else unit_clamp(line_height(e, l, t))
        } else {
          if (isTRUE(t >= l$z)) 0 else e$S1 - (t - e$T1) * l$r
        }
      } else {
        unit_clamp(e$S1 * c_pow(e$S1 / e$S0, (t - e$T1) / (e$T1 - e$T0)))
      }
    })
}

# The hazard and the density at t = 0: the constant density or hazard of the
# interval that starts at time 0 (it skips a first grid time that is not
# positive); 0 without such an interval. Under the exported rules a const_haz
# interval that ends at 0 is 0 inside: `dead` is the value there.
ref_origin_rate <- function(s, times, method, exported = FALSE, dead = NA) {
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
  if (exported) return(if (isTRUE(v > 0)) piece_hazard(1, v, w) else dead)
  -c_log(if (isTRUE(v > 0)) v else survival_floor) / w
}

# The previous point of the grid time at the cursor (the origin for the first)
# and the length of the interval from it.
previous_point <- function(s, times, c) {
  if (c >= 1) return(list(p = s[c], delta = times[c + 1] - times[c]))
  list(p = 1, delta = times[1])
}

ref_interp_hazard <- function(mat, times, new_times, method, exported = FALSE) {
  ref_sweep(mat, times, new_times, method, hazard_cell, exported)
}

hazard_cell <- function(s, times, t, step, method, exported = FALSE) {
  c <- step$c
  if (step$case == "origin") return(ref_origin_rate(s, times, method, exported, Inf))
  if (method == "const_surv" && step$case != "grid") return(0)
  # the density f over the height of the line at `since` into the piece
  line_hazard <- function(f, height) {
    if (exported) return(if (isTRUE(height > 0)) f / height else Inf)
    f / height
  }
  # the const_haz hazard of a piece from a to b of length len
  exp_hazard <- function(a, b, len) {
    if (exported) return(if (isTRUE(a <= 0) || isTRUE(b <= 0)) Inf else piece_hazard(a, b, len))
    if (isTRUE(a == 0)) 0 else -c_log(floored_ratio(a, b)) / len
  }
  switch(step$case,
    before = switch(method,
      const_dens = {
        f <- (1 - s[1]) / times[1]
        line_hazard(f, 1 - f * t)
      },
      const_haz = exp_hazard(1, s[1], times[1])),
    grid = {
      a <- s[c + 1]
      pp <- previous_point(s, times, c)
      p <- pp$p
      switch(method,
        const_surv = if (isTRUE(p == 0)) (if (exported) 1 else 0) else 1 - a / p,
        const_dens = {
          h <- ((p - a) / pp$delta) / a
          if (exported) (if (isTRUE(a > 0)) h else Inf) else if (isTRUE(a == 0)) 0 else h
        },
        const_haz = if (exported) exp_hazard(p, a, pp$delta)
                    else if (isTRUE(p == 0)) 0 else -c_log(floored_ratio(p, a)) / pp$delta)
    },
    between = {
      a <- s[c + 1]
      b <- s[c + 2]
      delta <- times[c + 2] - times[c + 1]
      switch(method,
        const_dens = {
          f <- (a - b) / delta
          if (exported || isTRUE(a > 0)) line_hazard(f, a - f * (t - times[c + 1])) else 0
        },
        const_haz = exp_hazard(a, b, delta))
    },
    after = {
      e <- end_points(s, times)
      if (method == "const_surv") {
        0
      } else if (isTRUE(e$S1 <= 0)) {
        if (exported) Inf else 0
      } else if (isTRUE(e$T1 - e$T0 == 0)) {
        0
      } else if (method == "const_dens") {
        l <- end_line(e)
        if (exported) {
          if (line_gone(e, l, t)) Inf else line_hazard(l$r, line_height(e, l, t))
        } else {
          if (isTRUE(l$z > t)) l$r / (e$S1 - (t - e$T1) * l$r) else 0
        }
      } else if (exported) {
        held <- isTRUE(e$S1 > e$S0) && !isTRUE(e$S1 * c_pow(e$S1 / e$S0, (t - e$T1) / (e$T1 - e$T0)) < 1)
        if (held) 0 else piece_hazard(e$S0, e$S1, e$T1 - e$T0)
      } else {
        -c_log(e$S1 / e$S0) / (e$T1 - e$T0)
      }
    })
}

ref_interp_density <- function(mat, times, new_times, method, exported = FALSE) {
  ref_sweep(mat, times, new_times, method, density_cell, exported)
}

density_cell <- function(s, times, t, step, method, exported = FALSE) {
  c <- step$c
  if (step$case == "origin") return(ref_origin_rate(s, times, method, exported, 0))
  if (method == "const_surv" && step$case != "grid") return(0)
  # const_haz: survival u of the way along a piece from a to b of length len,
  # times its hazard
  exp_density <- function(a, b, u, len) {
    if (exported) {
      if (isTRUE(a > 0) && isTRUE(b > 0)) return((a * c_pow(b / a, u)) * piece_hazard(a, b, len))
      return(0)
    }
    if (isTRUE(a == 0)) return(0)
    q <- floored_ratio(a, b)
    (c_pow(q, u) * a) * (-c_log(q) / len)
  }
  switch(step$case,
    before = switch(method,
      const_dens = (1 - s[1]) / times[1],
      const_haz = exp_density(1, s[1], t / times[1], times[1])),
    grid = {
      a <- s[c + 1]
      pp <- previous_point(s, times, c)
      p <- pp$p
      switch(method,
        const_surv = p - a,
        const_dens = (p - a) / pp$delta,
        const_haz = if (exported) {
          if (isTRUE(p <= 0) || isTRUE(a <= 0)) 0 else a * piece_hazard(p, a, pp$delta)
        } else if (c >= 1 && isTRUE(p == 0)) 0 else a * (-c_log(floored_ratio(p, a)) / pp$delta))
    },
    between = {
      a <- s[c + 1]
      b <- s[c + 2]
      delta <- times[c + 2] - times[c + 1]
      switch(method,
        const_dens = (a - b) / delta,
        const_haz = exp_density(a, b, (t - times[c + 1]) / delta, delta))
    },
    after = {
      e <- end_points(s, times)
      if (isTRUE(e$S1 <= 0) || isTRUE(e$T1 - e$T0 == 0)) {
        0
      } else if (method == "const_dens") {
        l <- end_line(e)
        if (exported) {
          # the slope up to the zero crossing, that point included
          if (isTRUE(l$r >= 0) && isTRUE(t <= l$z)) l$r else 0
        } else {
          if (isTRUE(t < l$z)) l$r else 0
        }
      } else {
        D <- e$T1 - e$T0
        if (exported) {
          v <- e$S1 * c_pow(e$S1 / e$S0, (t - e$T1) / D)
          if (isTRUE(v < 1)) v * piece_hazard(e$S0, e$S1, D) else 0
        } else {
          q <- e$S1 / e$S0
          (c_pow(q, (t - e$T1) / D) * e$S1) * (-c_log(q) / D)
        }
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
# the right end of each interval, or by trapezoids after the first. Under the
# exported function's rules an infinite value at a first time of 0 gives
# survival 1 there and is left out of the trapezoid that follows, which takes
# its right end.
ref_cont_to_surv <- function(mat, times, trapezoid, last, exported = FALSE) {
  m <- ncol(mat)
  d <- numeric(m)
  for (j in seq_len(m)) d[j] <- if (j == 1) times[1] else times[j] - times[j - 1]
  res <- matrix(0, nrow(mat), m)
  for (i in seq_len(nrow(mat))) {
    v <- mat[i, ]
    inf_at_zero <- exported && isTRUE(d[1] == 0) && is.infinite(v[1])
    A <- 0
    for (j in seq_len(m)) {
      A <- if (j == 1) {
        if (inf_at_zero) 0 else v[1] * d[1]
      } else if (trapezoid) {
        A + (if (j == 2 && inf_at_zero) v[j] else (v[j - 1] + v[j]) * 0.5) * d[j]
      } else {
        A + v[j] * d[j]
      }
      res[i, j] <- last(A)
    }
  }
  res
}

ref_cont_haz_to_surv <- function(mat, times, trapezoid, exported = FALSE) {
  ref_cont_to_surv(mat, times, trapezoid, function(A) exp(-A), exported)
}

ref_cont_dens_to_surv <- function(mat, times, trapezoid, exported = FALSE) {
  ref_cont_to_surv(mat, times, trapezoid, function(A) 1 - A, exported)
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
