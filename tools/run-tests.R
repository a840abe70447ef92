# Runs tests/testthat against the installed lumevita and prints the count line.
# With an argument, only the test files whose names match it.
args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args)) args[1] else NULL
results <- testthat::test_dir(
  "tests/testthat", filter = filter, package = "lumevita",
  load_package = "installed", stop_on_failure = FALSE,
  reporter = testthat::ProgressReporter$new(show_praise = FALSE)
)
df <- as.data.frame(results)
passed <- sum(df$passed)
failed <- sum(df$failed) + sum(df$error)
skipped <- sum(df$skipped)
cat(sprintf("testthat: %d passed, %d failed%s\n", passed, failed,
            if (skipped > 0) sprintf(", %d skipped", skipped) else ""))
quit(status = if (failed > 0) 1 else 0)
