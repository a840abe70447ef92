# lumevita on real data. A Cox model fitted to the lung cancer data of the
# survival package predicts a survival curve per patient on the model's event
# times. The curves are evaluated on a monthly grid under the three
# interpolation assumptions; hazards and densities are derived on that grid and
# converted back to survival; medians and restricted mean survival times are
# computed exactly under each assumption; tables are printed and a figure drawn
# to the file named by LUMEVITA_FIGURE (by default lumevita-lung.png in the
# working directory).
library(survival)
library(lumevita)
old_width <- options(width = 120)

lung <- na.omit(survival::lung[, c("time", "status", "age", "sex", "ph.ecog")])
fit <- coxph(Surv(time, status) ~ age + sex + ph.ecog, data = lung)

# Four patients with different prognoses, named by their covariates.
patients <- data.frame(age = c(50, 62, 68, 75), sex = c(2, 2, 1, 1), ph.ecog = c(0, 1, 2, 3))
label <- sprintf("age %d, %s, ECOG %d", patients$age,
                 ifelse(patients$sex == 1, "male", "female"), patients$ph.ecog)
rownames(patients) <- label
# The model's curves at its event times (time points where only censoring
# happened would make flat stretches with zero hazard).
curves <- as_curves(fit, newdata = patients, events_only = TRUE)
surv <- curves$values                  # one row per patient, one column per event time
times <- curves$times                  # days
cat(sprintf("Cox model on %d patients; predicted curves on %d event times (days %g to %g).\n",
            nrow(lung), length(times), min(times), max(times)))

month <- 365.25 / 12
months <- 1:36                          # beyond the last time point: extrapolated
grid <- months * month
methods <- c("const_surv", "const_dens", "const_haz")

# Monthly curves, and on them (a curve given on the monthly grid) the hazard
# and density over each month, at its end: a probability per month under
# const_surv, a rate per day times the month's length otherwise.
monthly <- lapply(methods, function(m) {
  s <- survival_at(surv, times, grid, m)
  per <- if (m == "const_surv") 1 else month
  list(survival = s,
       hazard = hazard_at(s, grid, grid, m) * per,
       density = density_at(s, grid, grid, m) * per)
})
names(monthly) <- methods

# Back to survival: the discrete hazards multiply back to the monthly steps;
# the const_dens densities and const_haz hazard rates, constant over each
# month, integrate back by the value at each month's end.
back <- list(
  const_surv = discrete_to_survival(monthly$const_surv$hazard, "hazard"),
  const_dens = continuous_to_survival(monthly$const_dens$density / month, grid, "density"),
  const_haz = continuous_to_survival(monthly$const_haz$hazard / month, grid, "hazard")
)
round_trip <- vapply(methods, function(m) max(abs(back[[m]] - monthly[[m]]$survival)), numeric(1))

summary_table <- do.call(rbind, lapply(methods, function(m) {
  x <- monthly[[m]]
  data.frame(method = m, patient = label,
             `S(6)` = x$survival[, 6], `S(12)` = x$survival[, 12], `S(24)` = x$survival[, 24],
             `S(36)` = x$survival[, 36], `hazard(12)` = x$hazard[, 12],
             `density(12)` = x$density[, 12], check.names = FALSE)
}))
cat("\nSurvival S at 6, 12, 24 and 36 months; hazard and density of month 12",
    "(per month):\n")
print(format(summary_table, digits = 3), row.names = FALSE)
cat("\nLargest difference after converting hazards or densities back to survival:\n")
print(signif(round_trip, 3))
# Medians and restricted means (1 and 2 years), exactly under each assumption.
reported <- do.call(rbind, lapply(methods, function(m) {
  data.frame(method = m, patient = label,
             `median (months)` = survival_quantile(curves, 0.5, m)[, 1] / month,
             `RMST 1 year (months)` = restricted_mean(curves, 365.25, m)[, 1] / month,
             `RMST 2 years (months)` = restricted_mean(curves, 2 * 365.25, m)[, 1] / month,
             check.names = FALSE, row.names = NULL)
}))
cat("\nMedian survival and restricted mean survival time by method:\n")
print(format(reported, digits = 4), row.names = FALSE)

cat("Monthly survival matrices valid ('surv'):",
    vapply(methods, function(m) is_prob_matrix(monthly[[m]]$survival, "surv"), logical(1)), "\n")

# The figure: survival on a fine grid (the interpolation between the model's
# time points shows), hazard and density per month.
fine <- seq(0, 36 * month, length.out = 600)
figure <- Sys.getenv("LUMEVITA_FIGURE", file.path(getwd(), "lumevita-lung.png"))
png(figure, width = 1800, height = 1400, res = 150,
    type = if (capabilities("cairo")) "cairo" else getOption("bitmapType"))
old_par <- par(mfrow = c(3, 3), mar = c(4, 4.2, 2.5, 1), oma = c(0, 0, 2, 0))
cols <- c("#1b9e77", "#d95f02", "#7570b3", "#e7298a")
last <- max(times) / month
for (m in methods) {
  matplot(fine / month, t(survival_at(surv, times, fine, m)), type = "l", lty = 1, lwd = 2,
          col = cols, ylim = c(0, 1), xlab = "months", ylab = "survival",
          main = paste("survival,", m))
  abline(v = last, lty = 3, col = "grey50")
  if (m == "const_surv") legend("topright", label, col = cols, lwd = 2, cex = 0.75, bty = "n")
}
# Where a curve reaches survival 0 (the const_dens line of the frailest
# patients before month 36), its hazard is infinite from that month on: those
# curves are drawn up to their last finite month, and the panel names where.
infinite_from <- function(y) apply(y, 1, function(v) match(TRUE, is.infinite(v)))
for (what in c("hazard", "density")) {
  finite <- lapply(monthly, function(x) {
    y <- x[[what]]
    y[t(apply(is.infinite(y), 1, cumsum)) > 0] <- NA
    y
  })
  ymax <- max(unlist(finite), na.rm = TRUE)
  for (m in methods) {
    y <- finite[[m]]
    matplot(c(0, months), t(cbind(y, y[, 36])), type = "s", lty = 1, lwd = 2, col = cols,
            ylim = c(0, ymax), xlab = "months",
            ylab = if (m == "const_surv") paste(what, "(probability)") else paste(what, "per month"),
            main = paste(what, "by month,", m))
    abline(v = last, lty = 3, col = "grey50")
    from <- infinite_from(monthly[[m]][[what]])
    if (any(!is.na(from))) {
      k <- which(!is.na(from))
      note <- sprintf("infinite from month %d (survival 0)", from[k])
      legend("topleft", note, col = cols[k], lwd = 2, cex = 0.75, bty = "n")
      cat(sprintf("The %s hazard of %s is infinite from month %d on: its curve reaches 0.\n",
                  m, label[k], from[k]), sep = "")
    }
  }
}
mtext("Cox model on survival::lung, four patients (dotted: last time point of the model)",
      outer = TRUE)
par(old_par)
invisible(dev.off())
cat("\nFigure written to", normalizePath(figure), "\n")
options(old_width)
