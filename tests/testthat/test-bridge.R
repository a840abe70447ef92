test_that("the routines are registered with their argument counts, and nothing else is reachable", {
  routines <- getDLLRegisteredRoutines("lumevita")
  calls <- routines$.Call
  counts <- c(
    # the low-level routines
    "_lumevita_c_assert_prob_matrix" = 2L, "_lumevita_c_clamp_surv" = 3L,
    "_lumevita_c_interp_cif_mat" = 3L, "_lumevita_c_interp_density_mat" = 4L,
    "_lumevita_c_interp_hazard_mat" = 4L, "_lumevita_c_interp_surv_mat" = 4L,
    "_lumevita_c_disc_dens_to_surv_mat" = 1L, "_lumevita_c_disc_haz_to_surv_mat" = 1L,
    "_lumevita_c_cont_dens_to_surv_mat" = 3L, "_lumevita_c_cont_haz_to_surv_mat" = 3L,
    # the exported functions' routines
    "_lumevita_survival_at" = 4L, "_lumevita_hazard_at" = 4L, "_lumevita_density_at" = 4L,
    "_lumevita_cif_at" = 3L, "_lumevita_discrete_to_survival" = 2L,
    "_lumevita_continuous_to_survival" = 4L, "_lumevita_clamp_survival" = 3L,
    "_lumevita_threads" = 1L, "_lumevita_max_threads" = 0L,
    # the summaries
    "_lumevita_survival_quantile" = 4L, "_lumevita_cif_quantile" = 3L, "_lumevita_restricted_mean" = 4L,
    "_lumevita_sample_event_times" = 4L,
    # the names of result columns
    "_lumevita_time_names" = 1L,
    # the rules about the numbers, for what R keeps without a computation
    "_lumevita_check_grid_times" = 3L, "_lumevita_check_new_times" = 1L,
    "_lumevita_check_numbers_in" = 4L, "_lumevita_check_probabilities" = 3L,
    "_lumevita_check_start_at_zero" = 3L
  )
  registered <- vapply(calls, `[[`, 0L, "numParameters")
  names(registered) <- vapply(calls, `[[`, "", "name")
  expect_identical(registered[sort(names(registered))], counts[sort(names(counts))])
  expect_length(routines$.C, 0)
  expect_length(routines$.External, 0)

  expect_error(.Call(`_lumevita_c_clamp_surv`, matrix(0.5)), "Incorrect number of arguments")
  expect_error(.Call("_lumevita_c_disc_haz_to_surv_mat", matrix(0.5), 1, PACKAGE = "lumevita"),
               "Incorrect number of arguments")
  # Registered names work as strings too; unregistered symbols do not.
  expect_equal(.Call("_lumevita_c_disc_haz_to_surv_mat", matrix(0.25), PACKAGE = "lumevita"),
               matrix(0.75))
  for (sym in c("c_clamp_surv", "c_disc_haz_to_surv_mat", "R_init_lumevita")) {
    expect_error(.Call(sym, matrix(0.5), 0, 0, PACKAGE = "lumevita"), "not available")
  }
})

test_that("the ten low-level routines keep their names and their arguments' names", {
  arguments <- list(
    c_assert_prob_matrix = c("mat", "type"), c_clamp_surv = c("mat", "eps", "tol"),
    c_interp_cif_mat = c("mat", "times", "new_times"),
    c_interp_density_mat = c("mat", "times", "new_times", "method"),
    c_interp_hazard_mat = c("mat", "times", "new_times", "method"),
    c_interp_surv_mat = c("mat", "times", "new_times", "method"),
    c_disc_dens_to_surv_mat = "mat", c_disc_haz_to_surv_mat = "mat",
    c_cont_dens_to_surv_mat = c("mat", "times", "trapezoid"),
    c_cont_haz_to_surv_mat = c("mat", "times", "trapezoid")
  )
  ns <- asNamespace("lumevita")
  for (name in names(arguments)) {
    expect_identical(names(formals(get(name, envir = ns, inherits = FALSE))), arguments[[name]], label = name)
  }
  # named and in any order
  expect_identical(c_interp_surv_mat(method = "const_dens", new_times = 1, times = 2, mat = row_mat(0.5)), row_mat(0.75))
  expect_identical(c_cont_haz_to_surv_mat(trapezoid = FALSE, times = 2, mat = row_mat(0.5)), row_mat(exp(-1)))
})

test_that("bad arguments give Rcpp's messages and classes, the first failing conversion deciding", {
  nc <- "Rcpp::not_compatible"
  cases <- list(
    list(quote(c_clamp_surv(c(0.5, 0.7), "a", 0.1)),
         "Not compatible with requested type: [type=character; target=double].", nc),
    list(quote(c_clamp_surv(c(0.5, 0.7), c(1, 2), 0.1)), "Expecting a single value: [extent=2].", nc),
    list(quote(c_clamp_surv(c(0.5, 0.7), numeric(0), 0.1)), "Expecting a single value: [extent=0].", nc),
    list(quote(c_clamp_surv(c(0.5, 0.7), 0.01, list(1))),
         "Not compatible with requested type: [type=list; target=double].", nc),
    list(quote(c_clamp_surv(c(0.5, 0.7), 0.01, 0.1)), "Not a matrix.", "Rcpp::not_a_matrix"),
    list(quote(c_disc_haz_to_surv_mat(array(0.5, c(2, 2, 2)))), "Not a matrix.", "Rcpp::not_a_matrix"),
    list(quote(c_disc_haz_to_surv_mat(matrix("a"))),
         "Not compatible with requested type: [type=character; target=double].", nc),
    list(quote(c_disc_dens_to_surv_mat(data.frame(a = 1))),
         "Not compatible with requested type: [type=list; target=double].", nc),
    list(quote(c_assert_prob_matrix(matrix(0.5), c("surv", "cdf"))),
         "Expecting a single string value: [type=character; extent=2].", nc),
    list(quote(c_interp_surv_mat(matrix(0.5), 1, 1, 1)),
         "Expecting a single string value: [type=double; extent=1].", nc),
    list(quote(c_interp_surv_mat(matrix(0.5), 1, 1, NA_character_)), "Unknown interpolation method.",
         "Rcpp::exception"),
    list(quote(c_assert_prob_matrix(matrix(0.5), "Surv")), "Unknown type.", "Rcpp::exception"),
    list(quote(c_cont_haz_to_surv_mat(matrix(0.5), 1, "yes")),
         "Not compatible with requested type: [type=character; target=logical].", nc),
    list(quote(c_cont_haz_to_surv_mat(matrix(0.5), 1, NULL)), "Expecting a single value: [extent=0].", nc),
    list(quote(c_cont_dens_to_surv_mat(matrix(0.5), NULL, TRUE)),
         "Not compatible with requested type: [type=NULL; target=double].", nc),
    list(quote(c_interp_cif_mat(matrix(0.5), 1, NULL)),
         "Not compatible with requested type: [type=NULL; target=double].", nc),
    # the matrix is converted first
    list(quote(c_interp_hazard_mat(1, NULL, 1, "x")), "Not a matrix.", "Rcpp::not_a_matrix")
  )
  for (case in cases) {
    cnd <- condition_of(eval(case[[1]]))
    label <- deparse(case[[1]])
    expect_s3_class(cnd, "error")
    expect_identical(conditionMessage(cnd), case[[2]], label = label)
    expect_identical(class(cnd), c(case[[3]], "C++Error", "error", "condition"), label = label)
    expect_identical(conditionCall(cnd), case[[1]], label = label)
  }
})

test_that("the error's call is the R call that made the .Call", {
  f <- function(m) c_disc_haz_to_surv_mat(m)
  cnd <- condition_of(f("x"))
  expect_identical(conditionCall(cnd), quote(c_disc_haz_to_surv_mat(m)))
})

test_that("flags and numbers are coerced the way R coerces them", {
  m <- matrix(c(1, 3), 1)
  with_trap <- c_cont_haz_to_surv_mat(m, c(1, 2), TRUE)
  for (flag in list(NA, 0.5, 1L, as.raw(1), 1i)) {
    expect_identical(c_cont_haz_to_surv_mat(m, c(1, 2), flag), with_trap)
  }
  expect_identical(c_cont_haz_to_surv_mat(m, c(1, 2), 0), c_cont_haz_to_surv_mat(m, c(1, 2), FALSE))
  # NA as a number is NaN: no lower clamp, no warning
  expect_identical(c_clamp_surv(matrix(c(-0.5, 2)), NA, NA), matrix(c(-0.5, 1)))
})

test_that("integer, logical and raw matrices are computed on as doubles", {
  expect_identical(c_disc_haz_to_surv_mat(matrix(0:1, 1)), matrix(c(1, 0), 1))
  expect_identical(c_disc_haz_to_surv_mat(matrix(c(TRUE, FALSE), 1)), matrix(c(0, 0), 1))
  expect_identical(c_disc_dens_to_surv_mat(matrix(as.raw(0:1), 1)), matrix(c(1, 0), 1))
  expect_true(c_assert_prob_matrix(matrix(c(1L, 0L), 1), "surv"))
})

test_that("failing calls of every kind leave R's memory use flat", {
  with_warn2 <- function(expr) {
    op <- options(warn = 2)
    on.exit(options(op))
    expr
  }
  m <- matrix(0.5, 3, 4)
  failing <- list(
    bad_key = function() c_interp_surv_mat(m, 1:4, 1, "linear"),
    bad_type = function() c_interp_density_mat(m, 1:4, "1", "const_haz"),
    not_a_matrix = function() c_disc_haz_to_surv_mat(1:3),
    bad_size = function() c_interp_hazard_mat(m, 1:5, 1, "const_haz"),
    short_times = function() c_cont_haz_to_surv_mat(m, 1:2, TRUE),
    empty_grid = function() c_interp_cif_mat(m, numeric(0), 1),
    bad_draws = function() sample_event_times_routine(m, 1:4, -1, "const_haz"),
    # R's own coercion warning, turned into an error while converting
    coercion_warn2 = function() with_warn2(c_interp_surv_mat(m, complex(real = 1:4, imaginary = 1), 1, "const_haz")),
    clamp_warn2 = function() with_warn2(c_clamp_surv(matrix(c(-1, 2), 1), 0.01, 0.1))
  )
  for (kind in names(failing)) expect_error(failing[[kind]](), label = kind)
  expect_memory_flat_each(failing)
})

test_that("double inputs reach the computations without a copy", {
  skip_if_not(capabilities("profmem"))
  m <- matrix(c(0.9, 0.5, 0.3, 0.1), 2)
  tt <- c(1, 2)
  copies <- capture.output({
    tracemem(m)
    tracemem(tt)
    c_assert_prob_matrix(m, "surv")
    c_disc_haz_to_surv_mat(m)
    c_cont_dens_to_surv_mat(m, tt, TRUE)
    c_interp_surv_mat(m, tt, tt, "const_haz")
    c_interp_cif_mat(m, tt, tt)
    survival_quantile_routine(m, tt, tt / 4, "const_haz")
    restricted_mean_routine(m, tt, tt, "const_dens")
    sample_event_times_routine(m, tt, 2, "const_surv")
    untracemem(m)
    untracemem(tt)
  })
  expect_identical(copies, character(0))
})

test_that("only sampling touches .Random.seed: the rest work with it locked, invalid or absent", {
  env <- globalenv()
  had <- exists(".Random.seed", env, inherits = FALSE)
  saved <- if (had) get(".Random.seed", env)
  on.exit({
    if (exists(".Random.seed", env, inherits = FALSE)) {
      unlockBinding(".Random.seed", env)
      rm(".Random.seed", envir = env)
    }
    if (had) assign(".Random.seed", saved, envir = env)
  })
  s <- rbind(a = c(0.9, 0.6, 0.3), b = c(0.8, 0.8, 0.1))
  tt <- c(1, 2, 4)
  calls <- list(
    quote(survival_at(s, tt, c(3, 1), "const_haz")), quote(hazard_at(s, tt, 5, "const_dens")),
    quote(density_at(s, tt, 0.5, "const_haz")), quote(cif_at(1 - s, tt, 2)),
    quote(discrete_to_survival(s / 3)), quote(continuous_to_survival(s, tt, "hazard")),
    quote(clamp_survival(s)), quote(is_prob_matrix(s, "surv")), quote(lumevita_threads()),
    quote(survival_quantile(s, tt, 0.5, "const_dens")), quote(restricted_mean(s, tt, 3, "const_haz")),
    quote(sample_event_times(s, tt, "const_haz", size = 0)), quote(c_interp_surv_mat(s, tt, 3, "const_dens")),
    quote(c_clamp_surv(s + 0, 0, 1)), quote(sample_event_times_routine(s, tt, 0, "const_surv"))
  )
  expected <- lapply(calls, eval, envir = environment())
  states <- list(absent = NULL, invalid = c(10403L, 1:3), locked = 10403:1)
  for (state in names(states)) {
    if (exists(".Random.seed", env, inherits = FALSE)) {
      unlockBinding(".Random.seed", env)
      rm(".Random.seed", envir = env)
    }
    if (!is.null(states[[state]])) assign(".Random.seed", states[[state]], envir = env)
    if (state == "locked") {
      set.seed(1)
      lockBinding(".Random.seed", env)
    }
    before <- if (state == "absent") NULL else get(".Random.seed", env)
    for (k in seq_along(calls)) {
      expect_identical(eval(calls[[k]]), expected[[k]], label = paste(deparse(calls[[k]]), "with", state))
    }
    expect_identical(if (state == "absent") NULL else get(".Random.seed", env), before, label = state)
    expect_identical(exists(".Random.seed", env, inherits = FALSE), state != "absent")
  }
  # sampling draws as runif() does, and fails as it does
  expect_error(runif(1), "locked binding")
  expect_error(sample_event_times(s, tt, "const_haz"), "locked binding")
  expect_memory_flat(function() sample_event_times(s, tt, "const_haz", size = 3), "sampling under a locked seed")
  unlockBinding(".Random.seed", env)
  assign(".Random.seed", c(10403L, 1:3), envir = env)
  expect_error(runif(1), "'.Random.seed' has wrong length", fixed = TRUE)
  expect_error(sample_event_times(s, tt, "const_haz"), "'.Random.seed' has wrong length", fixed = TRUE)
})

test_that("options(lumevita.huge_pages) is TRUE, FALSE or unset, and anything else is refused", {
  s <- rbind(c(0.9, 0.6, 0.3))
  big <- matrix(0.5, 4e4, 100)   # 32 MB, advised when allowed
  for (value in list(NULL, TRUE, FALSE)) {
    op <- options(lumevita.huge_pages = value)
    expect_identical(survival_at(s, 1:3, 2.5, "const_dens"), survival_at(s, 1:3, 2.5, "const_dens"))
    expect_identical(dim(discrete_to_survival(big)), dim(big))
    options(op)
  }
  for (value in list("no", 0, 1L, NA, c(TRUE, FALSE), list(FALSE), "FALSE")) {
    op <- options(lumevita.huge_pages = value)
    msg <- sprintf("option `lumevita.huge_pages` must be TRUE, FALSE or unset, not %s.", describe(value))
    expect_argument_errors(list(
      list(quote(survival_at(s, 1:3, 2.5, "const_dens")), msg),
      list(quote(continuous_to_survival(s, 1:3)), msg),
      list(quote(restricted_mean(s, 1:3, 2, "const_haz")), msg)
    ))
    expect_error(c_disc_haz_to_surv_mat(s), msg, fixed = TRUE, class = "lumevita_argument_error")
    options(op)
  }
})

test_that("column names are made when read, the shortest text that R reads back", {
  # R's own route: 15 significant digits, or 16 or 17 where fewer do not read back
  by_trial <- function(x) vapply(x, function(v) {
    if (!is.finite(v)) return(if (is.nan(v)) "NaN" else if (is.na(v)) "NA" else "Inf")
    for (digits in 15:17) if (as.numeric(s <- sprintf("%.*g", digits, v)) == v) break
    s
  }, "")
  set.seed(71)
  nt <- c(0, neg_zero, 0.1 + 0.2, 1 / 3, 1e-5, 1e-4, 123456.7, 1e15, 1e16, 1e17, 2^53 + 2, 1e22, 1e300,
          .Machine$double.xmax, .Machine$double.xmin, 5e-324, 2^-1060, 2.5e-310, Inf, NA, NaN,
          runif(3000) * 10^sample(-12:12, 3000, TRUE), round(runif(500, 0, 1e4), sample(0:6, 500, TRUE)),
          2^runif(500, -1074, 1023), 1:200, (1:200) / 7)
  r <- survival_at(rbind(0.5), 1, nt, "const_surv")
  expect_identical(colnames(r), by_trial(nt))
  # R reads numbers with long doubles, which valgrind computes in 64 bits:
  # there a name's text can read back as a neighbouring double
  if (identical(suppressWarnings(as.numeric(by_trial(nt))), nt)) {
    expect_identical(suppressWarnings(as.numeric(colnames(r))), nt)   # "NA" warns
  }
  q <- survival_quantile(rbind(0.5), 1, c(0.1, 0.25, 1 / 3), "const_dens")
  expect_identical(colnames(q), by_trial(c(0.1, 0.25, 1 / 3)))

  # a million times are named in no time: no name exists before it is read
  many <- runif(1e6)
  cells <- gc()[1, 1]
  r <- survival_at(rbind(0.5), 1, many, "const_surv")
  expect_lt(gc()[1, 1] - cells, 1e5)
  expect_identical(colnames(r)[c(5, 1e6, 5)], by_trial(many[c(5, 1e6, 5)]))
  expect_identical(dimnames(r[, 7:9, drop = FALSE]), list(NULL, by_trial(many[7:9])))

  # names made when read behave as any names: changed, copied, saved
  r <- survival_at(rbind(a = 0.5, b = 0.7), 1, c(1, 2.5, 1 / 3), "const_dens")
  copy <- r
  colnames(copy)[2] <- NA
  expect_identical(colnames(copy), c("1", NA, "0.3333333333333333"))
  expect_identical(colnames(r), c("1", "2.5", "0.3333333333333333"))
  copy[1, 1] <- 0
  expect_identical(dimnames(copy), list(c("a", "b"), c("1", NA, "0.3333333333333333")))
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(r, file)
  expect_identical(readRDS(file), structure(unname(r), dimnames = list(c("a", "b"), c("1", "2.5", "0.3333333333333333"))))
  # read where lumevita is not loaded
  code <- sprintf('x <- readRDS("%s"); cat(isNamespaceLoaded("lumevita"), colnames(x))', file)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE)
  expect_identical(out, "FALSE 1 2.5 0.3333333333333333")
})
