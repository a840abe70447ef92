# Every compiled routine against the physical floor of its result (a fresh
# matrix of the same size, advised for huge pages, written once from all
# threads; bench/floor.cpp) and against R's own column gather of the same size
# (`mat[, idx, drop = FALSE]`), at n = 30,000 rows, T = 200 grid times and
# M = 400 new times. Medians of bench::mark in this one process, as ratios;
# the const_haz routines also against themselves on one thread.
# Run: Rscript bench/speed.R [threads]   (with lumevita, bench and Rcpp installed)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
Rcpp::sourceCpp(file.path(bench_dir(), "floor.cpp"))
ns <- asNamespace("lumevita")
threads <- as.integer(commandArgs(TRUE)[1])
if (is.na(threads)) threads <- 2L
n <- 30000
T <- 200
M <- 400
d <- bench_data(n, T, M)
times <- d$times
new_times <- d$new_times
surv <- d$surv
haz <- d$haz
cif <- 1 - surv
haz_div <- haz / 200
idx_M <- sort(sample.int(T, M, replace = TRUE))
idx_T <- seq_len(T)


routines <- list()
for (fun in c("surv", "hazard", "density")) {
  for (method in c("const_surv", "const_dens", "const_haz")) {
    routines[[paste(fun, method)]] <- bquote(
      ns[[.(paste0("c_interp_", fun, "_mat"))]](surv, times, new_times, .(method)))
  }
}
routines[["cif"]] <- quote(ns$c_interp_cif_mat(cif, times, new_times))
routines[["disc_haz"]] <- quote(ns$c_disc_haz_to_surv_mat(haz))
routines[["disc_dens"]] <- quote(ns$c_disc_dens_to_surv_mat(haz_div))
routines[["cont_haz"]] <- quote(ns$c_cont_haz_to_surv_mat(haz, times, FALSE))
routines[["cont_dens"]] <- quote(ns$c_cont_dens_to_surv_mat(haz, times, TRUE))
routines[["assert (reads)"]] <- quote(ns$c_assert_prob_matrix(surv, "surv"))
routines[["clamp_survival"]] <- quote(clamp_survival(surv, 1e-12, 1e-6))

result_cols <- function(name) if (grepl("^(surv|hazard|density|cif)", name)) M else T

lumevita_threads(threads)
baselines <- list(
  floor_M = quote(floor_matrix(n, M, threads, TRUE)),
  floor_T = quote(floor_matrix(n, T, threads, TRUE)),
  floor_M_4k = quote(floor_matrix(n, M, threads, FALSE)),
  gather_M = quote(surv[, idx_M, drop = FALSE]),
  gather_T = quote(surv[, idx_T, drop = FALSE])
)
all <- median_ms(c(baselines, routines))
base <- all[names(baselines)]
t_k <- all[names(routines)]
slow <- grep("const_haz|cont_haz", names(routines), value = TRUE)
lumevita_threads(1)
t_1 <- median_ms(routines[slow])
lumevita_threads(threads)

cat(sprintf("%s; R %s; %d thread(s); n = %d, T = %d, M = %d\n", 
            sub("^model name\\s*:\\s*", "", grep("model name", readLines("/proc/cpuinfo"), value = TRUE)[1]),
            getRversion(), threads, n, T, M))
cat(sprintf("floor %.1f ms (n x M), %.1f ms (n x T); with 4 kB pages %.1f ms; gather %.1f / %.1f ms\n\n",
            base["floor_M"], base["floor_T"], base["floor_M_4k"], base["gather_M"], base["gather_T"]))
cat("| routine | ms | vs floor | gather / routine | 1 thread / ", threads, " |\n|---|---:|---:|---:|---:|\n", sep = "")
for (name in names(routines)) {
  cols <- result_cols(name)
  fl <- if (cols == M) base["floor_M"] else base["floor_T"]
  ga <- if (cols == M) base["gather_M"] else base["gather_T"]
  speedup <- if (name %in% slow) sprintf("%.2f", t_1[name] / t_k[name]) else ""
  cat(sprintf("| %s | %.1f | %.2f | %.1f | %s |\n", name, t_k[name], t_k[name] / fl, ga / t_k[name], speedup))
}
