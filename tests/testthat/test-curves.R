test_that("curves from a matrix or data frame: checked, named, the caller's object untouched", {
  expect_s3_class(cv, "lumevita_curves")
  expect_identical(cv$values, `colnames<-`(surv, c("1", "2", "4")))
  expect_identical(cv$times, times)
  expect_identical(cv$kind, "survival")
  unnamed <- as_curves(data.frame(x = c(1L, NA), y = c(0.5, 0.2)), times = c(0, 3))
  expect_identical(unnamed$values, matrix(c(1, NA, 0.5, 0.2), 2, dimnames = list(c("1", "2"), c("0", "3"))))
  expect_identical(as_curves(cv), cv)
  expect_identical(colnames(surv), NULL)
  # columns named as the results name their times, so that they read back exactly
  odd <- c(0.1 + 0.2, 1 / 3, 1e5)
  expect_identical(colnames(as_curves(surv, times = odd)$values), colnames(survival_at(surv, times, odd)))
  # a grid time of 0 holds survival 1 (or NA); cumulative incidence may start above 0
  expect_identical(as_curves(cbind(c(1, NA), surv), times = c(0, times))$times, c(0, times))
  expect_identical(as_curves(cbind(0.1, 1 - surv), times = c(0, times), kind = "cif")$times, c(0, times))

  cases <- list(
    list(quote(as_curves(cbind(c(1, 0.95), surv), times = c(0, times))),
         "`x` must hold survival 1 at time 0 (its first grid time), but row 2 holds 0.95."),
    list(quote(as_curves(letters, times = 1)), "`x` must be a numeric matrix or a data frame of numbers, not a character vector of length 26."),
    list(quote(as_curves(surv)), "`times` must be given: one time per column of `x`."),
    list(quote(as_curves(surv, times = 1:2)), "`times` must give one time per column: 3 columns but 2 times."),
    list(quote(as_curves(surv, times = c(2, 1, 4))), "`times` must be strictly increasing; times[2] = 1 comes after times[1] = 2."),
    list(quote(as_curves(surv, times = c(1, 1, 4))), "`times` must be strictly increasing; times[1] and times[2] are both 1."),
    list(quote(as_curves(surv, times = c(-1, 1, 4))), "`times` must not be negative; times[1] is -1."),
    list(quote(as_curves(surv, times = c(1, 2, Inf))), "`times` must hold finite numbers; times[3] is Inf."),
    list(quote(as_curves(surv, times = c(1, NA, 4))), "`times` must hold finite numbers; times[2] is NA."),
    list(quote(as_curves(surv, times = times, kind = "hazard")), "`kind` must be \"survival\" or \"cif\", not \"hazard\"."),
    list(quote(as_curves(surv, times = times, time = 2)), "unused argument: `time`."),
    list(quote(as_curves(surv, times, "cif", 2)), "unused argument: 2."),
    # values outside [0, 1] are refused for both kinds, the first one located
    list(quote(as_curves(rbind(c(0.9, 0.5), c(1.07, 0.4)), times = 1:2)),
         "`x` must hold survival probabilities in [0, 1] (or NA), but row 2, column 1 holds 1.07; clamp_survival() brings values into range."),
    list(quote(as_curves(rbind(c(0.9, Inf)), times = 1:2)),
         "`x` must hold survival probabilities in [0, 1] (or NA), but row 1, column 2 holds Inf; clamp_survival() brings values into range."),
    list(quote(as_curves(rbind(c(0.1, 0.2), c(NA, -1e-17)), times = 1:2, kind = "cif")),
         "`x` must hold cumulative incidences in [0, 1] (or NA), but row 2, column 2 holds -1e-17; clamp_survival(eps = 0) brings values into range.")
  )
  expect_argument_errors(cases)
  # the bounds and missing values pass; clamping is the way in for the rest
  expect_identical(as_curves(rbind(c(1, NaN, 0)), times = 1:3, kind = "cif")$values[1, ], c(`1` = 1, `2` = NaN, `3` = 0))
  strays <- rbind(p = c(1.07, 0.5, -0.002))
  expect_identical(suppressWarnings(as_curves(clamp_survival(strays, eps = 0), times = times))$values,
                   rbind(p = c(`1` = 1, `2` = 0.5, `4` = 0)))
})

test_that("curves given to as_curves() come back as they are; other arguments are refused", {
  set <- new_curve_set(list(a = cv, b = cv), "stratum")
  expect_identical(as_curves(cv), cv)
  expect_identical(as_curves(cv, kind = "survival"), cv)
  expect_identical(as_curves(set, kind = "survival"), set)
  expect_identical(as_curves(cif_cv, kind = "cif"), cif_cv)
  cases <- list(
    list(quote(as_curves(cv, times = times)), "unused argument: `times`."),
    list(quote(as_curves(cv, times)), "unused argument: times."),
    list(quote(as_curves(set, c(1, 2, 4), "cif")), "unused arguments: c(1, 2, 4) and \"cif\"."),
    list(quote(as_curves(cv, knd = "cif")), "unused argument: `knd`."),
    list(quote(as_curves(cv, kind = "cif")), "`kind` must be the curves' own kind, \"survival\", not \"cif\"."),
    list(quote(as_curves(set, kind = "cif")), "`kind` must be the curves' own kind, \"survival\", not \"cif\"."),
    list(quote(as_curves(cif_cv, kind = "surv")), "`kind` must be \"survival\" or \"cif\", not \"surv\"."),
    list(quote(as_curves(structure(list(), class = "lumevita_curves"))), "`x` must be curves made by as_curves().")
  )
  expect_argument_errors(cases)
})

test_that("hand-built curve sets are refused by every method, the empty one included", {
  empty <- structure(list(), class = "lumevita_curve_set")
  mixed <- structure(list(a = cv, b = cif_cv), class = "lumevita_curve_set", by = "set")
  unnamed <- structure(list(cv, cv), class = "lumevita_curve_set", by = "set")
  nested <- structure(list(a = new_curve_set(list(b = cv))), class = "lumevita_curve_set", by = "set")
  made <- "`%s` must be curves made by as_curves()."
  none <- "`%s` must be curves made by as_curves(), not an empty curve set."
  cases <- list(
    list(quote(survival_at(empty, 1)), sprintf(none, "surv")),
    list(quote(hazard_at(empty, 1, "const_haz")), sprintf(none, "surv")),
    list(quote(density_at(empty, 1, "const_haz")), sprintf(none, "surv")),
    list(quote(cif_at(empty, 1)), sprintf(none, "cif")),
    list(quote(survival_quantile(empty, 0.5, "const_surv")), sprintf(none, "surv")),
    list(quote(restricted_mean(empty, 1, "const_surv")), sprintf(none, "surv")),
    list(quote(sample_event_times(empty, "const_surv")), sprintf(none, "surv")),
    list(quote(is_prob_matrix(empty)), sprintf(none, "x")),
    list(quote(clamp_survival(empty)), sprintf(none, "surv")),
    list(quote(as_curves(empty)), sprintf(none, "x")),
    list(quote(print(empty)), sprintf(none, "x")),
    list(quote(as_long(empty)), sprintf(none, "x")),
    list(quote(plot(empty)), sprintf(none, "x")),
    list(quote(survival_at(mixed, 1)), sprintf(made, "surv")),
    list(quote(is_prob_matrix(mixed)), sprintf(made, "x")),
    list(quote(print(unnamed)), sprintf(made, "x")),
    list(quote(as_curves(nested)), sprintf(made, "x"))
  )
  expect_argument_errors(cases)
  # every method of the class, present and to come, refuses the empty set or works
  pdf(NULL)
  on.exit(grDevices::dev.off())
  for (method in ls(asNamespace("lumevita"), pattern = "[.]lumevita_curve_set$")) {
    generic <- sub("[.]lumevita_curve_set$", "", method)
    cnd <- tryCatch({ utils::capture.output(do.call(generic, list(empty))); NULL }, error = function(e) e)
    if (!is.null(cnd)) expect_s3_class(cnd, "lumevita_argument_error")
  }
})

test_that("functions on curves take the grid from them and check the kind", {
  nt <- c(5, 0, 3, 1.5, 0.5)
  # the cells at time 5, past the last time point, 4, are marked as extrapolated
  past <- matrix(c(1L, 2L, 1L, 1L), 2, dimnames = list(c("a", "b"), c("row", "col")))
  for (fun in list(survival_at, hazard_at, density_at)) {
    for (method in methods) {
      expect_warning(got <- fun(cv, nt, method), class = "lumevita_extrapolation_warning")
      expect_identical(unmarked(got), fun(surv, times, nt, method))
      expect_identical(attr(got, "extrapolated"), past)
    }
  }
  expect_warning(got <- cif_at(cif_cv, nt), class = "lumevita_extrapolation_warning")
  expect_identical(unmarked(got), cif_at(1 - surv, times, nt))
  expect_identical(attr(got, "extrapolated"), past)
  expect_true(is_prob_matrix(cv))
  expect_true(is_prob_matrix(cif_cv))
  expect_false(is_prob_matrix(as_curves(1 - surv, times = times)))
  expect_false(is_prob_matrix(as_curves(surv, times = times, kind = "cif")))
  # clamping keeps the curves; as_curves() refuses such values, only a curves
  # object built by hand holds them
  wild <- structure(list(values = rbind(p = c(`1` = 1.2, `2` = 0.5, `4` = -0.01)), times = times, kind = "survival"),
                    class = "lumevita_curves")
  expect_warning(clamped <- clamp_survival(wild, eps = 0.001), "values were clamped")
  expect_identical(clamped$values, suppressWarnings(clamp_survival(wild$values, eps = 0.001)))
  expect_identical(clamped$times, times)
  w <- tryCatch(clamp_survival(wild), warning = function(w) w)
  expect_identical(conditionCall(w), quote(clamp_survival(wild)))

  cases <- list(
    list(quote(survival_at(cif_cv, 1)), "`surv` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(hazard_at(cif_cv, 1, "const_haz")), "`surv` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(density_at(cif_cv, 1, "const_dens")), "`surv` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(cif_at(cv, 1)), "`cif` must be curves of kind \"cif\", not \"survival\"."),
    list(quote(clamp_survival(cif_cv)), "`surv` must be curves of kind \"survival\", not \"cif\"."),
    list(quote(survival_at(cv, c(1, -1))), "`new_times` must not be negative (curves start at time 0); new_times[2] is -1."),
    list(quote(hazard_at(cv, 1)), "`method` is missing: choose \"const_surv\", \"const_dens\" or \"const_haz\"."),
    list(quote(survival_at(cv)), "`new_times` is missing: give the times at which to evaluate."),
    list(quote(cif_at(cif_cv)), "`new_times` is missing: give the times at which to evaluate."),
    list(quote(restricted_mean(cv, method = "const_surv")), "`tau` is missing: give the horizons, Inf for the mean."),
    list(quote(survival_at(cv, 1, "const_haz", times = 2)), "unused argument: `times`."),
    list(quote(clamp_survival(cv, eps = "a")), "`eps` must be a single number in [0, 1], not \"a\"."),
    list(quote(is_prob_matrix(cv, "cdf")), "unused argument: \"cdf\"."),
    # matrices too: a misspelt argument is not dropped silently
    list(quote(survival_at(surv, times, 1, methd = "const_haz")), "unused argument: `methd`."),
    list(quote(cif_at(surv, times, 1, 2)), "unused argument: 2."),
    list(quote(clamp_survival(surv, eps = 0, tl = 1)), "unused argument: `tl`.")
  )
  expect_argument_errors(cases)
  expect_error(survival_at(cv, times, 1), "`method` must be one of", class = "lumevita_argument_error")
})


# Three subjects on a grid that starts at 0, and the same values as cumulative
# incidence.
grid4 <- c(0, 1, 2.5, 4)
surv4 <- rbind(p = c(1, 0.9, 0.6, 0.3), q = c(1, 0.8, 0.8, 0.1), r = c(1, NA, 0.5, 0.5))
cv4 <- as_curves(surv4, times = grid4)
cif4 <- as_curves(1 - surv4, times = grid4, kind = "cif")

test_that("subsets of curves are the curves of the matrix's subsets", {
  cases <- list(                          # subset, rows, columns of the matrix
    list(quote(cv4[1, ]), 1, 1:4),
    list(quote(cv4["q", ]), 2, 1:4),
    list(quote(cv4[c("r", "p"), ]), c(3, 1), 1:4),
    list(quote(cv4[c(TRUE, FALSE, TRUE), ]), c(1, 3), 1:4),
    list(quote(cv4[TRUE, ]), 1:3, 1:4),
    list(quote(cv4[-2, ]), c(1, 3), 1:4),
    list(quote(cv4[c(0, 2), ]), 2, 1:4),
    list(quote(cv4[c(2, 2), ]), c(2, 2), 1:4),     # a subject may come twice
    list(quote(cv4[0, ]), integer(0), 1:4),
    list(quote(cv4[NULL, ]), integer(0), 1:4),
    list(quote(cv4[, 2:3]), 1:3, 2:3),
    list(quote(cv4[, c("0", "4")]), 1:3, c(1, 4)),
    list(quote(cv4[, -1]), 1:3, 2:4),
    list(quote(cv4[, c(FALSE, TRUE, FALSE, TRUE)]), 1:3, c(2, 4)),
    list(quote(cv4[, 0]), 1:3, integer(0)),
    list(quote(cv4[2:3, 3:4]), 2:3, 3:4),
    list(quote(cv4[1, 2, drop = TRUE]), 1, 2),      # a subset of curves stays curves
    list(quote(cv4[-1, , drop = FALSE]), 2:3, 1:4),
    list(quote(cv4[3]), 3, 1:4),                   # one index: subjects, as for a survfit
    list(quote(cv4[c("q", "p")]), 2:1, 1:4),
    list(quote(cv4[]), 1:3, 1:4),
    list(quote(cv4[, ]), 1:3, 1:4)
  )
  for (case in cases) {
    rows <- case[[2]]
    cols <- case[[3]]
    label <- deparse(case[[1]])
    expect_identical(eval(case[[1]]), new_curves(surv4[rows, cols, drop = FALSE], grid4[cols], "survival"),
                     label = label)
    cif_case <- do.call(substitute, list(case[[1]], list(cv4 = quote(cif4))))
    expect_identical(eval(cif_case), new_curves(1 - surv4[rows, cols, drop = FALSE], grid4[cols], "cif"),
                     label = deparse(cif_case))
  }
  # the selected times are the grid the functions interpolate between
  expect_warning(got <- survival_at(cv4[, c(1, 3)], c(0.5, 2, 3), "const_dens"),
                 "`new_times` reaches past the last time point of all 3 subjects: new_times[3] is 3", fixed = TRUE)
  expect_identical(unmarked(got), survival_at(surv4[, c(1, 3)], grid4[c(1, 3)], c(0.5, 2, 3), "const_dens"))
  # as head() and tail() take them
  expect_identical(head(cv4, 2), cv4[1:2, ])
  expect_identical(tail(cv4, 1), cv4[3, ])
  expect_identical(head(cv4, c(2, 3)), cv4[1:2, 1:3])
  expect_identical(cv4, as_curves(surv4, times = grid4))   # nothing changed the caller's object
})

test_that("subsets agree with survival's own subsets of a fit", {
  skip_if_not_installed("survival")
  lung <- survival::lung
  cox <- survival::coxph(survival::Surv(time, status) ~ age + sex, data = lung)
  fit <- survival::survfit(cox, newdata = data.frame(age = c(50, 60, 70, 80), sex = c(1, 2, 1, 2)))
  expect_identical(as_curves(fit)[c(2, 4), ], as_curves(fit[c(2, 4)]))
  expect_identical(as_curves(fit)[-1], as_curves(fit[-1]))
  km <- survival::survfit(survival::Surv(time, status) ~ ph.ecog, data = lung)
  set <- as_curves(km)
  expect_identical(set[2:3], as_curves(km[2:3]))
  expect_identical(set[c("ph.ecog=0", "ph.ecog=2")], as_curves(km[c("ph.ecog=0", "ph.ecog=2")]))
  # a single stratum: survival drops the strata, the set keeps a set of one
  one <- set["ph.ecog=1"]
  expect_s3_class(one, "lumevita_curve_set")
  expect_identical(unname(one[[1]]$values), unname(as_curves(km["ph.ecog=1"])$values))
})

test_that("curve sets: members by number, name or logical, class and `by` kept", {
  set <- new_curve_set(list(one = cv4, two = cv4[1:2, -1], three = cv4[3, ]), "stratum")
  expect_identical(set[c("three", "one")], new_curve_set(list(three = cv4[3, ], one = cv4), "stratum"))
  expect_identical(set[-2], new_curve_set(list(one = cv4, three = cv4[3, ]), "stratum"))
  expect_identical(set[c(FALSE, TRUE, FALSE)], new_curve_set(list(two = cv4[1:2, -1]), "stratum"))
  expect_identical(set[], set)
  expect_identical(set[[2]], cv4[1:2, -1])
  expect_identical(rev(set), set[3:1])
  # what goes over the members still does
  expect_identical(length(set), 3L)
  expect_identical(vapply(set, nrow, 1L), c(one = 3L, two = 2L, three = 1L))
  expect_identical(lapply(set, ncol), list(one = 4L, two = 3L, three = 4L))
  expect_identical(unlist(lapply(set, `[[`, "kind"), use.names = FALSE), rep("survival", 3))
  rows <- 0
  for (member in set) rows <- rows + nrow(member)
  expect_identical(rows, 6)
  # functions on a selection of members give those members' rows
  expect_identical(survival_at(set[c("three", "one")], 2, "const_haz"),
                   survival_at(set, 2, "const_haz")[c("three: r", "one: p", "one: q", "one: r"), , drop = FALSE])

  cases <- list(
    list(quote(set[4]), "`i` must hold member numbers from 1 to 3, or their negatives to leave out; i[1] is 4."),
    list(quote(set["four"]), "`i` must name members; \"four\" is not one."),
    list(quote(set[c(1, 1)]), "`i` must select each member once; it selects \"one\" twice."),
    list(quote(set[c("two", "two")]), "`i` must select each member once; it selects \"two\" twice."),
    list(quote(set[c(TRUE, NA, FALSE)]), "`i` must be TRUE or FALSE for each of the 3 members, not NA."),
    list(quote(set[1, 2]), paste("a curve set takes one index, its members: `x[i]`; subjects and times",
                                 "of a member are `x[[k]][i, j]`.")),
    list(quote(set[1, ]), paste("a curve set takes one index, its members: `x[i]`; subjects and times",
                                "of a member are `x[[k]][i, j]`."))
  )
  expect_argument_errors(cases)
})

test_that("subsets refuse what a matrix would take otherwise, or not at all", {
  cases <- list(
    list(quote(cv4[4, ]), "`i` must hold subject numbers from 1 to 3, or their negatives to leave out; i[1] is 4."),
    list(quote(cv4[c(1, -4), ]), "`i` must hold subject numbers from 1 to 3, or their negatives to leave out; i[2] is -4."),
    list(quote(cv4[1.5, ]), "`i` must hold subject numbers from 1 to 3, or their negatives to leave out; i[1] is 1.5."),
    list(quote(cv4[c(1, NA), ]), "`i` must hold subject numbers from 1 to 3, or their negatives to leave out; i[2] is NA."),
    list(quote(cv4[c(-1, 2), ]), "`i` must not mix positive and negative numbers."),
    list(quote(cv4["z", ]), "`i` must name subjects; \"z\" is not one."),
    list(quote(cv4[c("p", NA), ]), "`i` must name subjects; NA is not one."),
    list(quote(cv4[NA, ]), "`i` must be TRUE or FALSE for each of the 3 subjects, not NA."),
    list(quote(cv4[c(TRUE, FALSE), ]), "`i` must be TRUE or FALSE for each of the 3 subjects, not a logical vector of length 2."),
    list(quote(cv4[factor("p"), ]), "`i` must give subjects by number, name or logical, not an object of class factor."),
    list(quote(cv4[as.matrix(cv4) > 0.5]), "`i` must give subjects by number, name or logical, not a logical matrix."),
    list(quote(cv4[list(1)]), "`i` must give subjects by number, name or logical, not an object of class list."),
    list(quote(cv4[, 5]), "`j` must hold time numbers from 1 to 4, or their negatives to leave out; j[1] is 5."),
    list(quote(cv4[, "3"]), "`j` must name times; \"3\" is not one."),
    list(quote(cv4[, c(3, 1)]), "`j` must keep the times in their order, each once; it gives time 0 after time 2.5."),
    list(quote(cv4[, c("1", "4", "2.5")]), "`j` must keep the times in their order, each once; it gives time 2.5 after time 4."),
    list(quote(cv4[, c(2, 2)]), "`j` must keep the times in their order, each once; it gives time 1 twice."),
    list(quote(cv4[1, 2, 3]), "curves take two indices, subjects and times: `x[i, j]`."),
    list(quote(forged[1, ]), "`x` must be curves made by as_curves().")
  )
  forged <- structure(list(values = surv4, times = 1:4, kind = "survival"), class = "lumevita_curves")
  expect_argument_errors(cases)
})

test_that("curves as a matrix: dim, names, as.matrix, row names", {
  expect_identical(dim(cv4), c(3L, 4L))
  expect_identical(c(nrow(cv4), ncol(cv4), NROW(cv4), NCOL(cv4)), c(3L, 4L, 3L, 4L))
  expect_identical(dimnames(cv4), list(c("p", "q", "r"), c("0", "1", "2.5", "4")))
  expect_identical(colnames(cv4), c("0", "1", "2.5", "4"))
  m <- as.matrix(cv4)
  expect_identical(m, `colnames<-`(surv4, c("0", "1", "2.5", "4")))    # plain: no class, no other attribute
  expect_identical(as.matrix(cif4), 1 - m)
  expect_identical(apply(cv4, 1, max), c(p = 1, q = 1, r = NA))
  expect_identical(length(cv4), length(unclass(cv4)))                   # the list's length, as before
  expect_false(is.matrix(cv4))

  renamed <- cv4
  rownames(renamed) <- c("x", "y", "z")
  expect_identical(renamed, new_curves(`rownames<-`(surv4, c("x", "y", "z")), grid4, "survival"))
  rownames(renamed) <- NULL
  expect_identical(rownames(renamed), c("1", "2", "3"))
  dimnames(renamed) <- list(c("a", "b", "c"), colnames(cv4))
  expect_identical(rownames(renamed), c("a", "b", "c"))
  expect_identical(rownames(cv4), c("p", "q", "r"))

  cases <- list(
    list(quote(rownames(renamed) <- c("a", "b")), "`value` must give one name per subject: 3 subjects, not a character vector of length 2."),
    list(quote(colnames(renamed) <- c("a", "b", "c", "d")), "`value` must name the subjects only: the columns of curves are named by their times."),
    list(quote(dimnames(renamed) <- list("a")), "`value` must name the subjects only: the columns of curves are named by their times."),
    list(quote(as.matrix(cv4, 1)), "unused argument: 1.")
  )
  for (case in cases) {
    cnd <- condition_of(eval(case[[1]]))
    expect_s3_class(cnd, "lumevita_argument_error")
    expect_identical(conditionMessage(cnd), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("rbind() and c() stack curves of one kind on one grid", {
  expect_identical(rbind(cv4[1:2, ], cv4[3, ]), cv4)
  expect_identical(c(cv4[1, ], cv4[2:3, ]), cv4)
  expect_identical(c(cv4), cv4)
  expect_identical(rbind(cv4, NULL, cv4[2, ]),
                   new_curves(`rownames<-`(surv4[c(1, 2, 3, 2), ], c("p", "q", "r", "q.1")), grid4, "survival"))
  both <- rbind(cv4[2:3, ], cv4)
  expect_identical(rownames(both), c("q", "r", "p", "q.1", "r.1"))     # unique, as make.unique() makes them
  expect_identical(unname(as.matrix(both)), unname(surv4[c(2, 3, 1, 2, 3), ]))
  expect_identical(rbind(cif4[3, ], cif4[1, ]), cif4[c(3, 1), ])
  # the curves of a survfit, split and stacked back
  if (requireNamespace("survival", quietly = TRUE)) {
    cox <- survival::coxph(survival::Surv(time, status) ~ age, data = survival::lung)
    all <- as_curves(cox, newdata = data.frame(age = c(40, 55, 70, 85)))
    expect_identical(do.call(rbind, lapply(1:4, function(k) all[k, ])), all)
  }

  cases <- list(
    list(quote(rbind(cv4, cif4)), "`..2` must be curves of kind \"survival\", as `..1` is, not \"cif\"."),
    list(quote(c(cif4, cif4, cv4)), "`..3` must be curves of kind \"cif\", as `..1` is, not \"survival\"."),
    list(quote(rbind(cv4, cv4[, -1])), "`..2` must be curves on the grid of `..1`, which has 4 times, not 3."),
    list(quote(c(cv4, as_curves(surv4, times = c(0, 1, 2.5, 5)))),
         "`..2` must be curves on the grid of `..1`, whose times[4] is 4, not 5."),
    list(quote(c(cv4, as_curves(surv4, times = c(0, 1, 2.5 + 1e-15, 4)))),
         "`..2` must be curves on the grid of `..1`, whose times[3] is 2.5, not 2.5000000000000009."),
    list(quote(rbind(cv4, surv4)), "`..2` must be curves made by as_curves(), not a double matrix."),
    list(quote(c(cv4, list(cv4))), "`..2` must be curves made by as_curves(), not an object of class list."),
    list(quote(rbind(cv4, new_curve_set(list(a = cv4), "stratum"))),
         "`..2` must be curves made by as_curves(), not an object of class lumevita_curve_set."),
    list(quote(c(cv4, forged)), "`..2` must be curves made by as_curves().")
  )
  forged <- structure(list(values = surv4, times = 1:4, kind = "survival"), class = "lumevita_curves")
  expect_argument_errors(cases)
})

test_that("summary: subjects, grid and range of values, as survfit holds them", {
  s <- summary(cv4)
  expect_s3_class(s, c("lumevita_curves_summary", "data.frame"))
  expect_identical(as.list(s), list(kind = "survival", subjects = 3L, times = 4L, first = 0, last = 4,
                                    min = 0.1, max = 1, missing = 1L, method = NA_character_))
  expect_identical(capture.output(print(s)), c("survival curves", "  subjects 3", "  times    4, from 0 to 4",
                                              "  values   from 0.1 to 1, 1 missing",
                                              "  method   none (give it to the functions)"))
  none <- as_curves(matrix(NA_real_, 2, 0), times = numeric(0))
  expect_identical(unlist(summary(none)[c("times", "first", "min", "missing")]),
                   c(times = 0, first = NA, min = NA, missing = 0))
  expect_output(print(summary(none)), "values   none", fixed = TRUE)
  nan <- as_curves(matrix(c(NaN, NA), 2, 1), times = 3)
  expect_identical(unlist(summary(nan)[c("min", "max", "missing")]), c(min = NA, max = NA, missing = 2))
  expect_output(print(summary(nan)), "values   all 2 missing", fixed = TRUE)

  skip_if_not_installed("survival")
  km <- survival::survfit(survival::Surv(time, status) ~ ph.ecog, data = survival::lung)
  strata <- factor(rep(names(km$strata), km$strata), names(km$strata))
  ss <- summary(as_curves(km))
  expect_s3_class(ss, c("lumevita_curve_set_summary", "data.frame"))
  expect_identical(names(ss), c("stratum", "kind", "subjects", "times", "first", "last", "min", "max", "missing",
                                "method"))
  expect_identical(ss$method, rep("const_surv", 4))
  expect_identical(ss$stratum, names(km$strata))
  expect_identical(ss$times, unname(as.integer(km$strata)))
  expect_identical(ss$subjects, rep(1L, 4))
  expect_identical(ss$first, as.vector(tapply(km$time, strata, min)))
  expect_identical(ss$last, as.vector(tapply(km$time, strata, max)))
  expect_identical(ss$min, as.vector(tapply(km$surv, strata, min)))
  expect_identical(ss$max, as.vector(tapply(km$surv, strata, max)))
  expect_output(print(ss), "4 sets of survival curves by stratum:\n   stratum subjects times first last", fixed = TRUE)
  expect_identical(summary(as_curves(km)[2:3]), `rownames<-`(ss[2:3, ], NULL))
  expect_error(summary(cv4, digits = 2), "unused argument: `digits`.", fixed = TRUE, class = "lumevita_argument_error")
})

test_that("print: the header, then the first subjects and times that fit", {
  expect_identical(capture.output(print(cv)), c("survival curves of 2 subjects on 3 times from 1 to 4",
                                                "     1    2    4",
                                                "a 0.90 0.70 0.40",
                                                "b 0.95 0.90 0.80"))
  expect_identical(capture.output(print(cv4, n = 2)), c("survival curves of 3 subjects on 4 times from 0 to 4",
                                                        "    0   1 2.5   4",
                                                        "p 1.0 0.9 0.6 0.3",
                                                        "q 1.0 0.8 0.8 0.1",
                                                        "# ... with 1 more subject"))
  expect_identical(capture.output(print(cif4[3, ], digits = 1)),
                   c("cif curves of 1 subject on 4 times from 0 to 4", "    0   1 2.5   4", "r 0.0  NA 0.5 0.5"))
  expect_identical(capture.output(print(cv4[0, ])), "survival curves of 0 subjects on 4 times from 0 to 4")
  expect_identical(capture.output(print(cv4[, 0])), "survival curves of 3 subjects on 0 times")
  # a long grid: as many of the first times as the width holds
  long <- as_curves(matrix(seq(1, 0.01, length.out = 300), 1, 300, dimnames = list("s", NULL)), times = 1:300)
  local_reproducible_output(width = 40)
  out <- capture.output(print(long))
  expect_identical(out[c(1, 4)], c("survival curves of 1 subject on 300 times from 1 to 300",
                                   "# ... with 294 more times"))
  expect_identical(out[2:3], c("      1     2     3     4     5     6",
                               "s 1.000 0.997 0.993 0.990 0.987 0.983"))
  expect_true(all(nchar(out[2:3]) <= 40))
  # a set: each member's header and first subjects, indented
  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5))), "stratum")
  expect_identical(capture.output(print(set, n = 1)),
                   c("2 sets of survival curves by stratum:",
                     "  one: survival curves of 2 subjects on 3 times from 1 to 4",
                     "        1   2   4", "    a 0.9 0.7 0.4", "    # ... with 1 more subject",
                     "  two: survival curves of 1 subject on 3 times from 2 to 5",
                     "        2   3   5", "    a 0.9 0.7 0.4"))
  capture.output(printed <- print(set))
  expect_identical(printed, set)
  expect_argument_errors(list(
    list(quote(print(cv, n = -1)), "`n` must be a single whole number, not -1."),
    list(quote(print(set, digits = 0)), "`digits` must be a single number in [1, 15], not 0.")
  ))
})

test_that("print", {
  expect_output(print(cv), "survival curves of 2 subjects on 3 times from 1 to 4", fixed = TRUE)
  set <- new_curve_set(list(one = cv, two = as_curves(surv[1, , drop = FALSE], times = c(2, 3, 5))), "stratum")
  expect_output(print(set), "2 sets of survival curves by stratum:\n  one: survival curves of 2 subjects")
  expect_output(print(set), "two: survival curves of 1 subject on 3 times from 2 to 5", fixed = TRUE)
  forged <- structure(list(values = surv, times = 1:3, kind = "survival"), class = "lumevita_curves")
  expect_argument_errors(list(list(quote(print(forged)), "`x` must be curves made by as_curves().")))
})

test_that("an index by the name of another, or of none, is refused", {
  cases <- list(
    list(quote(cv4[j = 2]), "`j` (times) needs the subjects too: `x[, j]` keeps all subjects; a single index is `i`."),
    list(quote(cv4[j = 2, drop = FALSE]), "`j` (times) needs the subjects too: `x[, j]` keeps all subjects; a single index is `i`."),
    list(quote(cv4[k = 2]), "curves take the indices `i` (subjects) and `j` (times), not `k`: `x[i, j]`."),
    list(quote(cv4[1, time = 2]), "curves take the indices `i` (subjects) and `j` (times), not `time`: `x[i, j]`.")
  )
  expect_argument_errors(cases)
  # named as they are, the indices work
  expect_identical(cv4[i = 2], cv4[2, ])
  expect_identical(cv4[j = 2:3, i = 1], cv4[1, 2:3])
  expect_identical(cv4[, j = 2], cv4[, 2])
})

test_that("the curves' own method: used by default, shown, kept; a matrix and curves without one still need it", {
  own <- as_curves(surv, times = times, method = "const_haz")
  nt <- c(0.5, 1.5, 3)
  # every function on the curves takes their method unless given another
  calls <- list(
    list(function(x, ...) survival_at(x, nt, ...), function(m) survival_at(surv, times, nt, m)),
    list(function(x, ...) hazard_at(x, nt, ...), function(m) hazard_at(surv, times, nt, m)),
    list(function(x, ...) density_at(x, nt, ...), function(m) density_at(surv, times, nt, m)),
    list(function(x, ...) survival_quantile(x, 0.2, ...), function(m) survival_quantile(surv, times, 0.2, m)),
    list(function(x, ...) restricted_mean(x, 3, ...), function(m) restricted_mean(surv, times, 3, m))
  )
  for (call in calls) {
    expect_identical(call[[1]](own), call[[2]]("const_haz"))
    expect_identical(call[[1]](own, method = "const_dens"), call[[2]]("const_dens"))
  }
  set.seed(1)
  drawn <- sample_event_times(own, size = 3)
  set.seed(1)
  expect_identical(drawn, sample_event_times(surv, times, "const_haz", size = 3))
  expect_identical(conditional_curves(own, 1.5)$values, conditional_curves(cv, 1.5, "const_haz")$values)
  # without a method: survival_at() takes the step function, the others need one, as for a matrix
  expect_identical(survival_at(cv, nt), survival_at(surv, times, nt))
  missing_method <- "`method` is missing: choose \"const_surv\", \"const_dens\" or \"const_haz\"."
  expect_argument_errors(list(
    list(quote(hazard_at(cv, nt)), missing_method),
    list(quote(survival_quantile(cv, 0.2)), missing_method),
    list(quote(restricted_mean(cv, 3)), missing_method),
    list(quote(sample_event_times(cv)), missing_method),
    list(quote(conditional_curves(cv, 1)), missing_method),
    list(quote(survival_at(own, nt, "const_hz")),
         "`method` must be one of \"const_surv\", \"const_dens\" or \"const_haz\", not \"const_hz\"."),
    list(quote(as_curves(surv, times = times, method = "linear")),
         "`method` must be one of \"const_surv\", \"const_dens\" or \"const_haz\", not \"linear\"."),
    list(quote(as_curves(1 - surv, times = times, kind = "cif", method = "const_haz")),
         "`method` must be \"const_surv\" for curves of kind \"cif\", which are step functions, not \"const_haz\"."),
    list(quote(rbind(own, as_curves(surv, times = times, method = "const_dens"))),
         paste("`..2` must be curves of the method of `..1`, \"const_haz\", not \"const_dens\": as_curves(x, method = )",
               "gives curves another method."))
  ))
  # shown and kept
  expect_identical(capture.output(print(own))[1], "survival curves of 2 subjects on 3 times from 1 to 4, const_haz")
  expect_identical(summary(own)$method, "const_haz")
  expect_output(print(summary(own)), "  method   const_haz", fixed = TRUE)
  kept <- list(own[2:1, -1], rbind(own, cv)[3:4], rbind(cv, own), clamp_survival(own), `rownames<-`(own, c("x", "y")),
               conditional_curves(own, 1.5), as_curves(cv, method = "const_haz"))
  for (k in seq_along(kept)) expect_identical(kept[[k]]$method, "const_haz", label = paste("case", k))
  expect_identical(attr(as_long(own), "method"), "const_haz")
  expect_null(attr(as_long(cv), "method"))
  expect_identical(conditional_curves(own, 1.5, "const_dens")$method, "const_dens")
  set <- as_curves(new_curve_set(list(a = cv, b = cv), "stratum"), method = "const_dens")
  expect_identical(vapply(set, `[[`, "", "method"), c(a = "const_dens", b = "const_dens"))
  expect_identical(attr(as_long(set), "method"), "const_dens")
  expect_identical(as_curves(own, method = NULL), own)
})
