# What a reader runs first: the demo, every help page's examples and the
# vignette, each to its end without an error or a warning. R CMD check runs
# the examples and builds the vignette itself, so those two run in
# development runs only; the runs that scale repetitions down (valgrind, some
# 30 times slower) leave them to the others.
library(lumevita)

full_speed <- function() as.numeric(Sys.getenv("LUMEVITA_TEST_REPS", "1")) == 1

# Runs expr and returns the messages of the warnings it raised, muffled.
warnings_of <- function(expr) {
  said <- character(0)
  withCallingHandlers(expr, warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  said
}

test_that("the demo runs on the lung data and draws its figure, naming the infinite hazards", {
  skip_if_not_installed("survival")
  skip_if_not(full_speed(), "the demo runs at full speed only")
  figure <- tempfile(fileext = ".png")
  withr::local_envvar(LUMEVITA_FIGURE = figure)
  output <- NULL
  said <- warnings_of(output <- utils::capture.output(
    demo("lung", package = "lumevita", ask = FALSE, echo = FALSE)
  ))
  expect_identical(said, character(0))
  expect_gt(file.size(figure), 10000)
  # the const_dens lines of the two frailest patients reach 0 before month 36
  expect_identical(sum(grepl("const_dens hazard of .* is infinite from month [0-9]+ on", output)), 2L)
})

# The warnings examples show on purpose, by help page.
intended <- list(
  clamp_survival.Rd = "Survival values outside [0,1] beyond tolerance; values were clamped.",
  survival_quantile.Rd = paste(
    "`probs` gives quantiles past the last time point of 1 of 2 subjects: the quantile of \"b\" for probs[1] is",
    "5, after the last time point of \"b\", 4. It comes from the curves carried on by the method's rule, which the",
    "model did not estimate (see ?as_curves); options(lumevita.warn_extrapolation = FALSE) turns this warning off.")
)

test_that("every help page's examples run without an error or a warning but those they show", {
  skip_on_cran()
  skip_if_not(full_speed(), "the examples run at full speed only")
  rd <- tools::Rd_db("lumevita")
  expect_gt(length(rd), 10)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (page in names(rd)) {
    file <- tempfile(fileext = ".R")
    tools::Rd2ex(rd[[page]], file, commentDontrun = TRUE)
    if (!file.exists(file)) next
    said <- warnings_of(utils::capture.output(
      sys.source(file, envir = new.env(parent = globalenv()), keep.source = FALSE)
    ))
    expect_identical(said, c(character(0), intended[[page]]), label = page)
  }
})

test_that("the vignette runs from its first chunk to its last without an error or a warning", {
  skip_on_cran()
  skip_if_not(full_speed(), "the vignette runs at full speed only")
  skip_if_not_installed("knitr")
  source <- normalizePath(test_path("..", "..", "vignettes", "from-model-to-answers.Rmd"), mustWork = FALSE)
  skip_if_not(file.exists(source), "the vignette's source is not beside the tests")
  withr::local_dir(withr::local_tempdir())
  chunk_options <- knitr::opts_chunk$get()
  on.exit(knitr::opts_chunk$restore(chunk_options), add = TRUE)
  knitr::opts_chunk$set(error = FALSE)
  said <- warnings_of(knitr::knit(source, "vignette.md", quiet = TRUE, envir = new.env(parent = globalenv())))
  expect_identical(said, character(0))
  # knitr shows the warnings of the vignette's code in its output
  expect_identical(grep("^#> (Warning|Error)", readLines("vignette.md"), value = TRUE), character(0))
})
