nested_fixture <- function(times, values) {
  pred <- lapply(seq_len(nrow(values)), function(i) data.frame(.eval_time = times, .pred_survival = values[i, ]))
  structure(list(.pred = pred), class = "data.frame", row.names = .set_row_names(nrow(values)))
}

test_that("nested predictions become curves and go back, the structure alone", {
  values <- rbind(c(0.9, 0.6, 0.3), c(0.95, 0.8, 0.7))
  cv <- as_curves(nested_fixture(c(10, 20, 30), values))
  expect_identical(unname(cv$values), values)
  expect_identical(cv$times, c(10, 20, 30))
  # unsorted evaluation times are put in order with their values
  expect_identical(as_curves(nested_fixture(c(30, 10, 20), values[, c(3, 1, 2)]))$values, cv$values)
  s <- survival_at(cv, c(15, 25), "const_haz")
  back <- as_nested(s)
  expect_identical(names(back), ".pred")
  expect_identical(back$.pred[[2]]$.pred_survival, unname(s[2, ]))
  expect_identical(back$.pred[[1]]$.eval_time, c(15, 25))
  expect_identical(as_curves(back)$values, `dimnames<-`(s, list(c("1", "2"), c("15", "25"))))
  expect_identical(as_nested(cv)$.pred[[1]]$.pred_survival, values[1, ])
  # a data frame of numbers still goes the matrix route
  expect_identical(as_curves(as.data.frame(values), times = c(10, 20, 30))$values, cv$values)

  bad <- nested_fixture(c(10, 20, 30), values)
  bad$.pred[[2]]$.eval_time <- c(10, 20, 31)
  no_pred <- structure(list(.pred = list(1)), class = "data.frame", row.names = 1L)
  expect_argument_errors(list(
    list(quote(as_curves(bad)), "`x` must give every subject the same `.eval_time`; subject 2 has others."),
    list(quote(as_curves(no_pred)), "`x` must hold survival predictions in `.pred`: a data frame per subject with `.eval_time` and `.pred_survival`, as predict(type = \"survival\") gives."),
    list(quote(as_nested(unname(values))), "`x` must have its columns named by their times."),
    list(quote(as_nested(s, data = mtcars)), "`data` must be a data frame with a row per row of `x` (2), not an object of class data.frame.")
  ))
})

test_that("censored's predictions: curves, and yardstick scores the interpolated probabilities", {
  skip_if_not_installed("censored")
  skip_if_not_installed("yardstick")
  suppressPackageStartupMessages({ library(parsnip); library(censored) })
  lung <- na.omit(survival::lung[, c("time", "status", "age", "sex")])
  lung$surv <- survival::Surv(lung$time, lung$status)
  fit <- parsnip::fit(parsnip::set_engine(parsnip::proportional_hazards(), "survival"),
                      surv ~ age + sex, data = lung)
  grid <- c(100, 200, 300, 400)
  aug <- parsnip::augment(fit, new_data = lung[1:40, ], eval_time = grid)
  cv <- as_curves(aug)
  direct <- predict(fit, lung[1:40, ], type = "survival", eval_time = grid)
  expect_identical(unname(cv$values), do.call(rbind, lapply(direct$.pred, function(p) p$.pred_survival)))
  # the same times back: the weights are kept and the score is yardstick's own
  same <- as_nested(survival_at(cv, grid, "const_surv"), data = aug)
  expect_identical(yardstick::brier_survival(same, truth = surv, .pred),
                   yardstick::brier_survival(aug, truth = surv, .pred))
  # new times: parsnip computes the weights, yardstick scores lumevita's values
  mid <- c(150, 250)
  new <- parsnip::.censoring_weights_graf(fit, as_nested(survival_at(cv, mid, "const_haz"), data = aug))
  score <- yardstick::brier_survival(new, truth = surv, .pred)
  expect_identical(score$.eval_time, mid)
  expect_true(all(is.finite(score$.estimate)))
})

test_that("nested predictions of conditional curves: refused as curves, read back with their origin", {
  cv <- as_curves(rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8)), times = c(1, 2, 4))
  alive <- conditional_curves(cv, 1.5, "const_haz")
  at <- c(1.75, 2, 3)
  nested <- as_nested(survival_at(alive, at, "const_haz"))
  back <- as_curves(nested, origin = 1.5)
  expect_identical(back$origin, 1.5)
  expect_equal(survival_at(back, 1.75, "const_haz"), survival_at(alive, 1.75, "const_haz"),
               ignore_attr = "dimnames", tolerance = 1e-15)
  # residual quantiles, as of the curves they came from
  # (past the last time asked for, 3, as the curves read back know)
  expect_warning(back_q <- survival_quantile(back, c(0.05, 0.1), "const_haz"), class = "lumevita_extrapolation_warning")
  expect_equal(unname(unmarked(back_q)), unname(survival_quantile(alive, c(0.05, 0.1), "const_haz")), tolerance = 1e-14)
  # no subjects: no rows, no times; and back
  none <- as_curves(nested[0, ])
  expect_identical(dim(none), c(0L, 0L))
  expect_identical(nrow(as_nested(cv[0, ])), 0L)
  expect_argument_errors(list(
    list(quote(as_nested(alive)),
         paste0("`x` must be curves from time 0, not conditional on survival to 1.5: nested predictions hold no origin. ",
                "as_nested(survival_at(x, times, method)) gives their values, which as_curves(nested, origin = 1.5) reads back.")),
    list(quote(as_curves(nested, origin = 2)), "`times` must not come before the origin, 2; times[1] is 1.75.")
  ))
})
