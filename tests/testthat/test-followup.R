extrapolation <- "lumevita_extrapolation_warning"

test_that("past the end of follow-up: the values carried on, with a warning where the model gives NA", {
  skip_if_not_installed("survival")
  skip_if_not_installed("riskRegression")
  skip_if_not_installed("prodlim")
  skip_if_not_installed("cmprsk")
  Hist <- prodlim::Hist
  mel <- dataset("Melanoma", "riskRegression")
  nd <- mel[c(3, 10, 50), ]
  csc <- riskRegression::CSC(Hist(time, status) ~ age + sex + logthick, data = mel)
  cv <- as_curves(csc, newdata = nd, cause = 1)
  expect_identical(cv$followup, rep(as.double(max(mel$time)), 3))
  at <- c(100, 5000, max(mel$time), 5600, 7000)
  theirs <- riskRegression::predictRisk(csc, newdata = unserialize(serialize(nd, NULL)), times = at, cause = 1)
  # the cells past follow-up are where predictRisk() gives NA
  expect_identical(lumevita:::past_followup(cv, at), unname(is.na(theirs)))
  w <- tryCatch(cif_at(cv, at), warning = function(w) w)
  expect_s3_class(w, extrapolation)
  expect_identical(conditionCall(w), quote(cif_at(cv, at)))
  expect_identical(conditionMessage(w), paste0(
    "`new_times` reaches past the end of follow-up of all 3 subjects: new_times[4] is 5600, after the end of \"",
    rownames(nd)[1], "\", 5565. There the values carry the curves on by the method's rule, which the model did ",
    "not estimate (see ?as_curves); options(lumevita.warn_extrapolation = FALSE) turns this warning off."))
  got <- suppressWarnings(cif_at(cv, at))
  expect_identical(unname(got[, 1:3]), theirs[, 1:3])
  expect_identical(unname(got[, 4:5]), theirs[, c(3, 3)])          # the last value carried on
  # within follow-up, and asked not to, no warning
  expect_silent(cif_at(cv, at[1:3]))
  old <- options(lumevita.warn_extrapolation = FALSE)
  on.exit(options(old), add = TRUE)
  expect_silent(cif_at(cv, at))
  options(old)

  # cuminc: each group's curves end at its follow-up, where timepoints() stops
  ci <- cmprsk::cuminc(mel$time, mel$status, mel$sex)
  set <- as_curves(ci)
  ends <- tapply(mel$time, mel$sex, max)
  expect_identical(unname(vapply(set, `[[`, 0, "followup")), unname(as.double(ends[c(1, 2, 1, 2)])))
  at <- c(1000, 4492, 4500, 5565)
  na <- is.na(cmprsk::timepoints(ci, at)$est)
  past <- do.call(rbind, lapply(set, lumevita:::past_followup, at))
  expect_identical(past, unname(na))
  expect_warning(cif_at(set, at), "of 2 of 4 subjects: new_times[3] is 4500, after the end of \"Male 1\", 4492.",
                 fixed = TRUE, class = extrapolation)
})

test_that("Kaplan-Meier and Cox curves know each stratum's end of follow-up, and every evaluation past it warns", {
  skip_if_not_installed("survival")
  Surv <- survival::Surv
  lung <- survival::lung
  km <- survival::survfit(Surv(time, status) ~ sex, data = lung)
  ends <- as.double(tapply(lung$time, lung$sex, max))
  # events_only keeps the follow-up, which goes on after the last event
  for (set in list(as_curves(km), as_curves(km, events_only = TRUE))) {
    expect_identical(unname(vapply(set, `[[`, 0, "followup")), ends)
  }
  common <- as_curves(km, grid = "common")
  expect_identical(common$followup, ends)
  cox <- survival::coxph(Surv(time, status) ~ age + sex, data = lung)
  cx <- as_curves(cox, newdata = data.frame(age = c(50, 70), sex = 1:2))
  expect_identical(cx$followup, rep(max(lung$time), 2))
  # every function of times asked for, on curves and curve sets
  late <- max(ends) + 1
  calls <- list(
    quote(survival_at(cx, c(10, late))), quote(survival_at(cx, late, limits = FALSE)),
    quote(hazard_at(cx, c(NA, late), "const_haz")), quote(density_at(cx, late, "const_dens")),
    quote(restricted_mean(cx, Inf, "const_haz")), quote(restricted_mean(cx, c(100, late), "const_surv")),
    quote(survival_at(set, late)), quote(survival_at(km_set, min(ends) + 1, limits = TRUE)),
    quote(restricted_mean(km_set, Inf, "const_surv")),
    quote(survival_at(conditional_curves(cx, 100, "const_haz"), late, "const_haz")),
    quote(survival_quantile(cx, 0.99, "const_haz"))
  )
  km_set <- as_curves(km)
  for (case in calls) {
    w <- tryCatch({ eval(case); NULL }, warning = function(w) w)
    expect_s3_class(w, extrapolation)
    expect_identical(conditionCall(w), case, label = deparse(case))
  }
  for (case in list(quote(survival_at(cx, c(0, 10, max(lung$time), NA))), quote(restricted_mean(km_set, 900, "const_haz")),
                    quote(survival_quantile(cx, 0.5, "const_haz")), quote(plot(cx)))) {
    pdf(NULL)
    expect_silent(eval(case))
    grDevices::dev.off()
  }
})

test_that("the end of follow-up goes with the subjects: [, rbind, clamping, conditioning, as_long", {
  m <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8), c = c(1, 0.6, 0.5))
  cv <- as_curves(m, times = c(1, 2, 4), followup = c(4, 5, NA))
  expect_identical(cv$followup, c(4, 5, NA))
  expect_identical(cv[c("c", "a"), 2:3]$followup, c(NA, 4))
  expect_identical(rbind(cv[2], cv[1])$followup, c(5, 4))
  plain <- as_curves(m, times = c(1, 2, 4))
  expect_null(plain$followup)
  expect_null(rbind(plain, plain)$followup)
  expect_identical(rbind(plain[1], cv[2])$followup, c(NA, 5))
  expect_identical(clamp_survival(cv)$followup, cv$followup)
  expect_identical(conditional_curves(cv, 1.5, "const_haz")$followup, cv$followup)
  rownames(cv) <- c("x", "y", "z")
  expect_identical(cv$followup, c(4, 5, NA))
  expect_identical(as_curves(m, times = c(1, 2, 4), followup = 3)$followup, c(3, 3, 3))
  expect_identical(attr(as_long(cv), "followup"),
                   data.frame(subject = c("x", "y", "z"), followup = c(4, 5, NA)))
  set <- new_curve_set(list(one = cv, two = plain[1:2]), "stratum")
  expect_identical(attr(as_long(set), "followup"),
                   data.frame(stratum = rep(c("one", "two"), 3:2), subject = c("x", "y", "z", "a", "b"),
                              followup = c(4, 5, NA, NA, NA)))
  expect_null(attr(as_long(plain), "followup"))
  # the warning names the first subject past its end, in the set's terms
  expect_warning(survival_at(set, c(2, 4.5)),
                 "of 1 of 5 subjects: new_times[2] is 4.5, after the end of \"one: x\", 4.", fixed = TRUE,
                 class = extrapolation)
  expect_warning(survival_at(cv[1], 9), "of the subject: new_times[1] is 9", fixed = TRUE, class = extrapolation)

  expect_argument_errors(list(
    list(quote(as_curves(m, times = c(1, 2, 4), followup = -1)),
         "`followup` must be the end of follow-up of the curves, not negative (or NA): a single time or one per subject (3), not -1."),
    list(quote(as_curves(m, times = c(1, 2, 4), followup = 1:2)),
         "`followup` must be the end of follow-up of the curves, not negative (or NA): a single time or one per subject (3), not an integer vector of length 2."),
    list(quote(as_curves(m, times = c(1, 2, 4), followup = "4")),
         "`followup` must be the end of follow-up of the curves, not negative (or NA): a single time or one per subject (3), not \"4\".")
  ))
  forged <- cv
  forged$followup <- 4
  expect_error(survival_at(forged, 1), "`surv` must be curves made by as_curves().", fixed = TRUE,
               class = "lumevita_argument_error")
})

test_that("answers past the last time point say so: the cells marked, one warning, the option silences only it", {
  skip_if_not_installed("survival")
  m <- rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8))
  cv <- as_curves(m, times = c(1, 2, 4), method = "const_haz")
  off <- "options(lumevita.warn_extrapolation = FALSE) turns this warning off."
  # the residual median of "a" given survival to 1.5 (its values are tested in test-conditional.R)
  left <- suppressWarnings(survival_quantile(conditional_curves(cv, 1.5), 0.5))[1, 1]
  cells <- function(...) {
    rows <- c(...)
    matrix(as.integer(rows), ncol = 2, byrow = TRUE, dimnames = list(rownames(m)[rows[c(TRUE, FALSE)]], c("row", "col")))
  }
  cases <- list(                              # a call, its warning, the cells it marks
    list(quote(survival_at(cv, c(1, 5, 3, 6))), paste(
      "`new_times` reaches past the last time point of all 2 subjects: new_times[2] is 5, after the last time",
      "point of \"a\", 4. There the values carry the curves' last interval on by the method's rule, which the",
      "model did not give (see ?as_curves);", off), cells(1, 2, 2, 2, 1, 4, 2, 4)),
    list(quote(restricted_mean(cv, c(2, Inf))), paste(
      "`tau` reaches past the last time point of all 2 subjects: tau[2] is Inf, after the last time point of",
      "\"a\", 4. There the values carry the curves' last interval on by the method's rule, which the model did",
      "not give (see ?as_curves);", off), cells(1, 2, 2, 2)),
    list(quote(survival_quantile(cv, c(0.1, 0.3))), paste(
      "`probs` gives quantiles past the last time point of 1 of 2 subjects: the quantile of \"b\" for probs[2] is",
      format(survival_quantile(m, c(1, 2, 4), 0.3, "const_haz")[2, 1], digits = 15), ", after the last time point",
      "of \"b\", 4. It comes from the curves carried on by the method's rule, which the model did not estimate",
      "(see ?as_curves);", off), cells(2, 2)),
    list(quote(survival_quantile(conditional_curves(cv, 1.5), 0.5)), paste(
      "`probs` gives quantiles past the last time point of all 2 subjects: the quantile of \"a\" for probs[1] is",
      format(left, digits = 15), ", at time", format(left + 1.5, digits = 15),
      ", after the last time point of \"a\", 4. It comes from the curves carried on by the method's rule, which",
      "the model did not estimate (see ?as_curves);", off), cells(1, 1, 2, 1))
  )
  for (case in cases) {
    w <- tryCatch(eval(case[[1]]), warning = function(w) w)
    expect_s3_class(w, "lumevita_extrapolation_warning")
    expect_identical(conditionMessage(w), gsub(" ,", ",", case[[2]]), label = deparse(case[[1]]))
    expect_identical(conditionCall(w), case[[1]])
    old <- options(lumevita.warn_extrapolation = FALSE)
    res <- expect_silent(eval(case[[1]]))
    options(old)
    expect_identical(attr(res, "extrapolated"), case[[3]], label = deparse(case[[1]]))
    expect_identical(res[attr(res, "extrapolated")], unmarked(res)[case[[3]]])
  }
  # within the grid, nothing; limits: each part its own cells
  expect_null(attr(expect_silent(survival_quantile(cv, 0.1)), "extrapolated"))
  limited <- as_curves(m, times = c(1, 2, 4), lower = m * 0.5, upper = pmin(m * 1.2, 1), method = "const_surv")
  q <- suppressWarnings(survival_quantile(limited, 0.5, limits = TRUE))
  expect_identical(unname(q$estimate[, 1] == Inf), c(FALSE, TRUE))
  expect_identical(lapply(q, function(part) unname(attr(part, "extrapolated"))),
                   list(estimate = matrix(c(2L, 1L), 1), lower = NULL, upper = matrix(c(2L, 1L), 1)))

  # Kaplan-Meier on its event times: the step function is the model's up to the
  # end of follow-up; the other methods carry the last interval on from the last event
  km <- as_curves(survival::survfit(survival::Surv(time, status) ~ 1, data = survival::lung), events_only = TRUE)
  last <- max(km$times)
  expect_lt(last, km$followup)
  between <- (last + km$followup) / 2
  expect_silent(survival_at(km, between))
  expect_warning(survival_at(km, between, "const_haz"), "reaches past the last time point of the subject",
                 class = "lumevita_extrapolation_warning")
  expect_warning(survival_at(km, km$followup + 1), "reaches past the end of follow-up of the subject",
                 class = "lumevita_extrapolation_warning")
})
