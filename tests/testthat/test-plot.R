test_that("print and plot", {
  expect_output(print(cv), "survival curves of 2 subjects on 3 times from 1 to 4", fixed = TRUE)
  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5))), "stratum")
  expect_output(print(set), "2 sets of survival curves by stratum:\n  one: survival curves of 2 subjects")
  expect_output(print(set), "two: survival curves of 1 subject on 3 times from 2 to 5", fixed = TRUE)

  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({ grDevices::dev.off(); unlink(file) }, add = TRUE)
  for (what in c("survival", "hazard", "density")) {
    for (method in methods) expect_identical(plot(cv, what = what, method = method), cv)
  }
  expect_identical(plot(cif_cv, subjects = "b", col = "red", main = "one"), cif_cv)
  expect_identical(plot(cv, subjects = 2, to = 10, n = 50, legend = NULL), cv)
  cif_set <- new_curve_set(list(a = cif_cv, b = cif_cv), "state")
  for (method in methods) expect_identical(plot(set, what = "density", method = method), set)
  expect_identical(plot(cif_set, col = 1:4), cif_set)
  cases <- list(
    list(quote(plot(cif_cv, what = "hazard")), "`what` must be \"survival\" for curves of kind \"cif\", not \"hazard\"."),
    list(quote(plot(cv, subjects = "z")), "`subjects` must name rows of the curves, by row name or number."),
    list(quote(plot(cv, subjects = 3)), "`subjects` must name rows of the curves, by row name or number."),
    list(quote(plot(cv, to = -1)), "`to` must be above 0 and `n` at least 2, both finite."),
    list(quote(plot(cv, n = Inf)), "`to` must be above 0 and `n` at least 2, both finite."),
    list(quote(plot(cv, legend = "top right")),
         "`legend` must be one of \"bottomright\", \"bottom\", \"bottomleft\", \"left\", \"topleft\", \"top\", \"topright\", \"right\" or \"center\", not \"top right\"."),
    list(quote(plot(forged)), "`x` must be curves made by as_curves()."),
    list(quote(plot(cif_set, what = "density")), "`what` must be \"survival\" for curves of kind \"cif\", not \"density\"."),
    list(quote(plot(forged_set)), "`x` must be curves made by as_curves()."),
    list(quote(plot(none)), "`x` must have a subject to draw: it has none."),
    list(quote(plot(none_set)), "`x` must have a subject to draw: it has none."),
    list(quote(survival_at(forged, 1)), "`surv` must be curves made by as_curves()."),
    list(quote(as_long(forged)), "`x` must be curves made by as_curves()."),
    list(quote(print(forged)), "`x` must be curves made by as_curves()."),
    list(quote(cif_at(forged_set, 1)), "`cif` must be curves made by as_curves().")
  )
  none <- as_curves(surv[0, , drop = FALSE], times = times)
  none_set <- new_curve_set(list(a = none, b = none), "stratum")
  forged <- structure(list(values = surv, times = 1:3, kind = "survival"), class = "lumevita_curves")
  forged_set <- structure(list(a = cif_cv, b = 1), class = "lumevita_curve_set")
  expect_argument_errors(cases)
})
