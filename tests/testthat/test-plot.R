# What a plot draws is what plot_coordinates() computes: draw_curves() hands
# its x and y to matplot() unchanged, and the snapshots below show the look.
coordinates <- function(x, what = "survival", method = "const_surv", to = NULL, n = 50) {
  set <- if (inherits(x, "lumevita_curve_set")) x else list(x)
  plot_coordinates(set, what, method, to, n, quote(plot(x)))
}

test_that("plots draw the package's values on a fine grid through the time points", {
  quiet_past_followup()   # the plots go past the last time point, as the values below
  fine <- sort(unique(c(seq(0, 4.8, length.out = 50), times)))   # to: a fifth past the last time
  values <- list(survival = survival_at, hazard = hazard_at, density = density_at)
  for (what in names(values)) {
    for (method in methods) {
      drawn <- coordinates(cv, what, method)
      spikes <- what != "survival" && method == "const_surv"
      label <- paste(what, method)
      expect_identical(drawn$x, if (spikes) times else fine, label = label)
      expect_identical(drawn$y, unmarked(values[[what]](cv, drawn$x, method)), label = label)
      expect_identical(drawn$type, if (spikes) "h" else if (method == "const_surv") "s" else "l", label = label)
      expect_identical(drawn$main, paste0(what, ", ", method))
      expect_identical(drawn$to, 4.8)
    }
  }
  # the survival drawn, from base R: a step function, straight lines, exponential pieces
  inside <- fine[fine <= 4]
  knots <- c(0, times)
  for (k in 1:2) {
    s <- c(1, surv[k, ])
    expect_identical(unname(coordinates(cv)$y[k, fine <= 4]), stepfun(times, s)(inside))
    expect_equal(unname(coordinates(cv, method = "const_dens")$y[k, fine <= 4]), approx(knots, s, inside)$y)
    expect_equal(unname(coordinates(cv, method = "const_haz")$y[k, fine <= 4]), exp(approx(knots, log(s), inside)$y))
  }
  # the hazard is not the density: they differ by the survival factor
  expect_equal(coordinates(cv, "density", "const_haz")$y,
               coordinates(cv, "hazard", "const_haz")$y * coordinates(cv, "survival", "const_haz")$y)

  # cumulative incidence: the step function, titled without a method
  drawn <- coordinates(cif_cv)
  expect_identical(drawn$y, unmarked(cif_at(cif_cv, fine)))
  expect_identical(c(drawn$type, drawn$main, drawn$ylab), c("s", rep("cumulative incidence", 2)))

  # a set: every member on the union of the grids, rows named "set: subject"
  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5))), "stratum")
  drawn <- coordinates(set, "hazard", "const_dens", to = 10, n = 11)
  expect_identical(drawn$x, c(0:3, 4, 5:10))
  expect_identical(drawn$y, unmarked(hazard_at(set, 0:10, "const_dens")))
  expect_identical(rownames(drawn$y), c("one: a", "one: b", "two: a"))
  expect_identical(drawn$lasts, c(4, 5))
  expect_identical(coordinates(set, "density")$x, c(1, 2, 3, 4, 5))

  # curves whose only time is 0 are flat: drawn up to 1
  flat <- coordinates(as_curves(matrix(1, 2, 1), times = 0), method = "const_haz")
  expect_identical(flat$x, seq(0, 1, length.out = 50))
  expect_identical(flat$y, matrix(1, 2, 50, dimnames = list(c("1", "2"), time_names(flat$x))))
})

test_that("every curve gets a colour and line type of its own", {
  for (n in c(1:20, 47:50, 100)) {
    styles <- curve_styles(n)
    expect_identical(anyDuplicated(styles$col), 0L, label = paste(n, "curves"))
    expect_true(all(styles$lty %in% 1:6))
    if (n <= 8) expect_identical(styles$lty, rep(1L, n))
    else expect_true(all(diff(styles$lty) != 0 | diff(seq_len(n)) == 0), label = paste(n, "curves"))
  }
  # 12 curves of a stratified Cox model: 12 colours, not two black ones
  skip_if_not_installed("survival")
  strata <- survival::strata   # the prediction evaluates the formula again
  fit <- survival::coxph(survival::Surv(time, status) ~ age + strata(ph.ecog), data = survival::lung)
  set <- as_curves(fit, newdata = data.frame(age = c(50, 60, 70)))
  drawn <- coordinates(set)
  expect_identical(nrow(drawn$y), 12L)
  expect_identical(length(unique(curve_styles(12)$col)), 12L)
})

test_that("plot returns its argument and refuses what it cannot draw", {
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({ grDevices::dev.off(); unlink(file) }, add = TRUE)
  for (what in c("survival", "hazard", "density")) {
    for (method in methods) expect_identical(plot(cv, what = what, method = method), cv)
  }
  expect_identical(plot(cif_cv, subjects = "b", col = "red", main = "one"), cif_cv)
  expect_identical(plot(cif_cv, method = "const_surv"), cif_cv)
  expect_identical(plot(cv, subjects = 2, to = 10, n = 50, legend = NULL), cv)
  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5))), "stratum")
  cif_set <- new_curve_set(list(a = cif_cv, b = cif_cv), "state")
  for (method in methods) expect_identical(plot(set, what = "density", method = method), set)
  expect_identical(plot(cif_set, col = 1:4), cif_set)
  zero <- as_curves(matrix(1, 2, 1), times = 0)
  expect_identical(plot(zero), zero)
  cases <- list(
    list(quote(plot(cif_cv, what = "hazard")), "`what` must be \"survival\" for curves of kind \"cif\", not \"hazard\"."),
    list(quote(plot(cif_cv, method = "const_haz")),
         "`method` must be \"const_surv\" for curves of kind \"cif\", which are step functions, not \"const_haz\"."),
    list(quote(plot(cif_set, method = "const_dens")),
         "`method` must be \"const_surv\" for curves of kind \"cif\", which are step functions, not \"const_dens\"."),
    list(quote(plot(cv, subjects = "z")), "`subjects` must name rows of the curves, by row name or number."),
    list(quote(plot(cv, subjects = 3)), "`subjects` must name rows of the curves, by row name or number."),
    list(quote(plot(cv, to = -1)), "`to` must be above 0 and `n` at least 2, both finite."),
    list(quote(plot(zero, to = 0)), "`to` must be above 0 and `n` at least 2, both finite."),
    list(quote(plot(cv, n = Inf)), "`to` must be above 0 and `n` at least 2, both finite."),
    list(quote(plot(cv, legend = "top right")),
         "`legend` must be one of \"bottomright\", \"bottom\", \"bottomleft\", \"left\", \"topleft\", \"top\", \"topright\", \"right\" or \"center\", not \"top right\"."),
    list(quote(plot(forged)), "`x` must be curves made by as_curves()."),
    list(quote(plot(cif_set, what = "density")), "`what` must be \"survival\" for curves of kind \"cif\", not \"density\"."),
    list(quote(plot(forged_set)), "`x` must be curves made by as_curves()."),
    list(quote(plot(none)), "`x` must have a subject to draw: it has none."),
    list(quote(plot(none_set)), "`x` must have a subject to draw: it has none."),
    list(quote(plot(timeless)), "`x` must have a time point to draw: curves without any have no shape."),
    list(quote(survival_at(forged, 1)), "`surv` must be curves made by as_curves()."),
    list(quote(as_long(forged)), "`x` must be curves made by as_curves()."),
    list(quote(cif_at(forged_set, 1)), "`cif` must be curves made by as_curves().")
  )
  none <- as_curves(surv[0, , drop = FALSE], times = times)
  none_set <- new_curve_set(list(a = none, b = none), "stratum")
  timeless <- as_curves(matrix(numeric(0), 2, 0), times = numeric(0))
  forged <- structure(list(values = surv, times = 1:3, kind = "survival"), class = "lumevita_curves")
  forged_set <- structure(list(a = cif_cv, b = 1), class = "lumevita_curve_set")
  expect_argument_errors(cases)
})

test_that("plots look as they did", {
  skip_on_cran()
  skip_if_not_installed("vdiffr")
  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5))), "stratum")
  # twelve fixed curves: exponentials with rates 0.1 to 1.2 on a grid of 8 times
  rates <- seq(0.1, 1.2, by = 0.1)
  twelve <- as_curves(outer(rates, -(1:8) / 2, function(r, t) exp(r * t)), times = (1:8) / 2)
  vdiffr::expect_doppelganger("survival const_haz", function() plot(cv, method = "const_haz"))
  vdiffr::expect_doppelganger("hazard const_dens", function() plot(cv, what = "hazard", method = "const_dens"))
  vdiffr::expect_doppelganger("density spikes", function() plot(cv, what = "density", subjects = "b"))
  vdiffr::expect_doppelganger("cif set", function() plot(new_curve_set(list(x = cif_cv, y = cif_cv), "state")))
  vdiffr::expect_doppelganger("survival set", function() plot(set, method = "const_dens", to = 6))
  vdiffr::expect_doppelganger("twelve curves", function() plot(twelve, method = "const_haz"))
})
