# Each exported function against the compiled routine behind it (the .Call it
# makes): the time of the checks in R and the memory beyond the result, with
# new times sorted and unsorted; and the exported function's own milliseconds. n = 30,000 rows, T = 200 grid times, M = 400
# new times; medians of bench::mark in this one process.
# Run: Rscript bench/exported.R [threads]   (with lumevita and bench installed; 2 threads by default)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
threads <- as.integer(commandArgs(TRUE)[1])
lumevita_threads(if (is.na(threads)) 2L else threads)
ns <- asNamespace("lumevita")
n <- 30000
T <- 200
M <- 400
d <- bench_data(n, T, M)
times <- d$times
sorted <- d$new_times
unsorted <- sample(sorted)
surv <- d$surv
rownames(surv) <- paste0("s", seq_len(n))
haz <- d$haz
cif <- 1 - surv


pairs <- list()
for (nt_name in c("sorted", "unsorted")) {
  for (fun in c("survival_at", "hazard_at", "density_at")) {
    for (method in c("const_surv", "const_dens", "const_haz")) {
      pairs[[paste(fun, method, nt_name)]] <- list(
        bquote(.(as.name(fun))(surv, times, .(as.name(nt_name)), .(method))),
        bquote(.Call(.(paste0("_lumevita_", fun)), surv, times, .(as.name(nt_name)), .(method),
                     PACKAGE = "lumevita")), n * M)
    }
  }
  pairs[[paste("cif_at", nt_name)]] <- list(
    bquote(cif_at(cif, times, .(as.name(nt_name)))),
    bquote(.Call("_lumevita_cif_at", cif, times, .(as.name(nt_name)), PACKAGE = "lumevita")), n * M)
}
pairs[["discrete_to_survival"]] <- list(quote(discrete_to_survival(haz)),
  quote(.Call("_lumevita_discrete_to_survival", haz, "hazard", PACKAGE = "lumevita")), n * T)
pairs[["continuous_to_survival"]] <- list(quote(continuous_to_survival(haz, times)),
  quote(.Call("_lumevita_continuous_to_survival", haz, times, "hazard", FALSE, PACKAGE = "lumevita")), n * T)
pairs[["clamp_survival"]] <- list(quote(clamp_survival(surv)),
  quote(.Call("_lumevita_clamp_survival", surv, 1e-12, 1e-6, PACKAGE = "lumevita")), n * T)
pairs[["is_prob_matrix"]] <- list(quote(is_prob_matrix(surv)),
  quote(.Call("_lumevita_c_assert_prob_matrix", surv, "surv", PACKAGE = "lumevita")), 0)

cat(sprintf("%d thread(s); n = %d, T = %d, M = %d\n\n", lumevita_threads(), n, T, M))
cat("| function | time / routine's time | bytes beyond the routine's | routine's bytes beyond the values | ms |\n|---|---:|---:|---:|---:|\n")
for (name in names(pairs)) {
  p <- pairs[[name]]
  t <- median_ms(list(exported = p[[1]], routine = p[[2]]))
  mem <- c(bytes_allocated(p[[1]]), bytes_allocated(p[[2]]))
  cat(sprintf("| %s | %.3f | %.0f | %.0f | %.1f |\n", name, t[1] / t[2], mem[1] - mem[2], mem[2] - 8 * p[[3]], t[1]))
}
