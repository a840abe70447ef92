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
# test.sh, which adds the Python tests' counts, asks for a label of its own.
cat(sprintf("%s: %d passed, %d failed%s\n", Sys.getenv("LUMEVITA_COUNT_LABEL", "testthat"), passed, failed,
            if (skipped > 0) sprintf(", %d skipped", skipped) else ""))
quit(status = if (failed > 0) 1 else 0)
