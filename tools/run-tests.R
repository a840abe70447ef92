# Runs tests/testthat against the installed lumevita and prints the count line
# last. With an argument, only the test files whose names match it, or with
# "!pattern" those whose names do not.
# testthat's progress reporter gives up after ten failures by default
# (testthat.progress.max_fails), which would under-report: every failure is
# counted here.
args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args)) args[1] else NULL
invert <- !is.null(filter) && startsWith(filter, "!")
if (invert) filter <- substring(filter, 2)
# A development run, as devtools::test() makes it: skip_on_cran() tests (the
# plot snapshots) run here; R CMD check leaves NOT_CRAN unset and skips them.
if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")
cat(sprintf("run-tests: lumevita %s from %s\n",
            utils::packageVersion("lumevita"), dirname(find.package("lumevita"))))
# Before every comparison an expectation makes, testthat puts in place the
# settings of the reporter's console (options, environment variables,
# language and collation, each set and then restored), so that a failure's
# differences would be printed for that console: some 1 to 2 ms an
# expectation, a tenth of this run and more under valgrind. The reporter
# that does it is the one test_dir() wraps around the reporter given here.
# Without that step a failure's differences are printed as test_that() sets
# up every test (80 columns, no colour, C collation): the same text here,
# where the output goes to a log, and each comparison is made alike.
tryCatch(
  testthat::MultiReporter$set("public", "local_user_output",
                              function(.env = parent.frame()) invisible(), overwrite = TRUE),
  error = function(e) NULL   # a testthat whose classes are locked: the slower way
)
results <- tryCatch(
  testthat::test_dir(
    "tests/testthat", filter = filter, invert = invert, package = "lumevita",
    load_package = "installed", stop_on_failure = FALSE,
    reporter = testthat::ProgressReporter$new(
      show_praise = FALSE, max_failures = Inf,
      # off a terminal every spinner frame would be a line of the log
      update_interval = if (cli::is_dynamic_tty()) 0.1 else Inf
    )
  ),
  error = function(e) {
    message("run-tests: the run stopped: ", conditionMessage(e))
    NULL
  }
)
if (is.null(results)) {
  passed <- 0; failed <- 1; skipped <- 0
} else {
  df <- as.data.frame(results)
  passed <- sum(df$passed)
  failed <- sum(df$failed) + sum(df$error)
  skipped <- sum(df$skipped)
}
cat(sprintf("testthat: %d passed, %d failed%s\n", passed, failed,
            if (skipped > 0) sprintf(", %d skipped", skipped) else ""))
quit(status = if (failed > 0) 1 else 0)
