# Runs the cases that test_r.py wrote through the R package's exported
# functions: Rscript cross_check.R DIR reads DIR/cases.tsv and DIR/in.bin and
# writes DIR/out.tsv (per case "ok", the length of its values and whether it
# warned, or "error" and its message) and DIR/out.bin (the values, column by
# column), doubles as raw little-endian bytes so that every bit comes through.
library(lumevita)
dir <- commandArgs(trailingOnly = TRUE)[1]
cases <- read.delim(file.path(dir, "cases.tsv"), header = TRUE, colClasses = "character",
                    na.strings = character(0), quote = "")
input <- file(file.path(dir, "in.bin"), "rb")
numbers <- function(k) readBin(input, "double", n = as.integer(k), size = 8, endian = "little")
output <- file(file.path(dir, "out.bin"), "wb")
lines <- character(nrow(cases))
for (r in seq_len(nrow(cases))) {
  cs <- cases[r, ]
  n <- as.integer(cs$n); m <- as.integer(cs$m)
  mat <- matrix(numbers(n * m), n, m)
  times <- numbers(cs$nt)
  at <- numbers(cs$k)
  warned <- FALSE
  value <- tryCatch(withCallingHandlers(switch(cs$func,
    survival_at = survival_at(mat, times, at, cs$key),
    hazard_at = hazard_at(mat, times, at, cs$key),
    density_at = density_at(mat, times, at, cs$key),
    cif_at = cif_at(mat, times, at),
    cif_quantile = cif_quantile(mat, times, at),
    survival_quantile = survival_quantile(mat, times, at, cs$key),
    restricted_mean = restricted_mean(mat, times, at, cs$key),
    discrete_to_survival = discrete_to_survival(mat, cs$key),
    continuous_to_survival = continuous_to_survival(mat, times, cs$key, cs$flag == "1"),
    clamp_survival = clamp_survival(mat, at[1], at[2]),
    is_prob_matrix = as.double(is_prob_matrix(mat, cs$key))
  ), warning = function(w) {
    warned <<- TRUE
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (inherits(value, "error")) {
    lines[r] <- paste("error", gsub("[\t\n]", " ", conditionMessage(value)), sep = "\t")
  } else {
    value <- as.double(unname(value))
    writeBin(value, output, size = 8, endian = "little")
    lines[r] <- paste("ok", length(value), as.integer(warned), sep = "\t")
  }
}
close(input)
close(output)
writeLines(lines, file.path(dir, "out.tsv"))
