# Pictures of curves and curve sets.

#' Plot curves
#'
#' Draws the survival (or cumulative incidence), hazard or density of each
#' subject, evaluated with [survival_at()], [hazard_at()], [density_at()] or
#' [cif_at()] on a fine grid and at the curves' own time points. A dotted
#' vertical line marks the last time point: beyond it the curves are
#' extrapolated.
#'
#' A curve set (strata, states, causes) is drawn in one panel, every subject of
#' every member in a colour of its own, labelled `"set: subject"` as the
#' results of a curve set are (only `"set"` where the member's single subject
#' is the set itself, as for Kaplan-Meier strata); each member's last time
#' point is marked.
#'
#' @param x A `lumevita_curves` object, or a `lumevita_curve_set`.
#' @param what `"survival"` (the curve itself; cumulative incidence for curves
#'   of kind `"cif"`), `"hazard"` or `"density"` (survival curves only).
#' @param method The interpolation between time points: `"const_surv"`,
#'   `"const_dens"` or `"const_haz"`. Under `"const_surv"` hazards and densities
#'   are the discrete ones at the time points, drawn as spikes.
#' @param subjects Rows to draw: names or numbers. All by default. (All rows of
#'   every member for a curve set.)
#' @param to The last time drawn; by default a fifth beyond the last time point.
#' @param n The number of points of the fine grid.
#' @param legend Where to put the legend (a keyword of [graphics::legend()]),
#'   or `NULL` for none.
#' @param ... Passed to [graphics::matplot()]: `col`, `lty`, `lwd`, `main`,
#'   `ylim`, and so on.
#' @return `x`, invisibly.
#' @importFrom graphics plot
#' @examples
#' cv <- as_curves(rbind(a = c(0.9, 0.7, 0.4), b = c(0.95, 0.9, 0.8)), times = c(1, 2, 4))
#' plot(cv, method = "const_haz")
#' plot(cv, what = "hazard", method = "const_dens", subjects = "a", col = "red")
#'
#' if (requireNamespace("survival", quietly = TRUE)) {
#'   fit <- survival::survfit(survival::Surv(time, status) ~ sex, data = survival::lung)
#'   plot(as_curves(fit), method = "const_dens")
#' }
#' @export
plot.lumevita_curves <- function(x, what = "survival", method = "const_surv",
                                 subjects = NULL, to = NULL, n = 500, legend = "topright", ...) {
  call <- sys.call()
  check_curves(x, "x", call)
  rows <- pick_subjects(x, subjects, call)
  shown <- x
  shown$values <- x$values[rows, , drop = FALSE]
  draw_curves(list(shown), what, method, to, n, legend, rows, call, ...)
  invisible(x)
}

#' @rdname plot.lumevita_curves
#' @export
plot.lumevita_curve_set <- function(x, what = "survival", method = "const_surv",
                                    to = NULL, n = 500, legend = "topright", ...) {
  call <- sys.call()
  for (member in x) check_curves(member, "x", call)
  draw_curves(x, what, method, to, n, legend, NULL, call, ...)
  invisible(x)
}

# Every curve of a list of curves (or of a curve set) on one grid, in one
# panel; `colours` NULL gives each row its own.
draw_curves <- function(set, what, method, to, n, legend, colours, call, ...) {
  what <- check_choice(what, c("survival", "hazard", "density"), "what", call)
  method <- check_choice(method, interp_methods, "method", call)
  cif <- set[[1]]$kind == "cif"
  if (cif && what != "survival") {
    stop_argument(sprintf("`what` must be \"survival\" for curves of kind \"cif\", not \"%s\".", what), call)
  }
  if (!is.null(legend)) legend <- check_choice(legend, legend_places, "legend", call)
  if (!any(vapply(set, function(cv) nrow(cv$values) > 0, logical(1)))) {
    stop_argument("`x` must have a subject to draw: it has none.", call)
  }
  lasts <- unique(vapply(set, function(cv) if (length(cv$times)) cv$times[length(cv$times)] else 0, 0))
  to <- if (is.null(to)) 1.2 * max(lasts) else check_number(to, "to", call = call)
  n <- check_number(n, "n", call = call)
  if (!(to > 0 && n >= 2 && is.finite(to) && is.finite(n))) {
    stop_argument("`to` must be above 0 and `n` at least 2, both finite.", call)
  }
  times <- sort(unique(unlist(lapply(set, `[[`, "times"))))
  origins <- unique(vapply(set, curve_origin, 0))
  spikes <- method == "const_surv" && what != "survival"
  grid <- if (spikes) times[times <= to]
          else sort(unique(c(seq(0, to, length.out = n), times[times <= to], origins[origins <= to])))
  fun <- if (cif) function(v, t, nt) cif_at.default(v, t, nt)
         else switch(what,
                     survival = function(v, t, nt) survival_at.default(v, t, nt, method),
                     hazard = function(v, t, nt) hazard_at.default(v, t, nt, method),
                     density = function(v, t, nt) density_at.default(v, t, nt, method))
  # nothing is drawn before a curve's origin
  evaluate <- function(cv) {
    from <- grid >= curve_origin(cv)
    y <- matrix(NA_real_, nrow(cv$values), length(grid), dimnames = list(rownames(cv$values), NULL))
    y[, from] <- at_times(cv, grid[from], fun)
    y
  }
  y <- if (inherits(set, "lumevita_curve_set")) stack_rows(lapply(set, evaluate), set) else evaluate(set[[1]])
  type <- if (spikes) "h" else if (cif || method == "const_surv") "s" else "l"
  args <- utils::modifyList(list(
    x = grid, y = t(y), type = type, lty = 1, lwd = 2,
    col = if (is.null(colours)) seq_len(nrow(y)) else colours, xlim = c(0, to),
    ylim = if (what == "survival") c(0, 1) else range(0, y[is.finite(y)]),
    xlab = "time", ylab = if (cif) "cumulative incidence" else what,
    main = sprintf("%s, %s", if (cif) "cumulative incidence" else what, method)
  ), list(...))
  do.call(graphics::matplot, args)
  graphics::abline(v = lasts, lty = 3, col = "grey50")
  if (!is.null(legend)) {
    graphics::legend(legend, legend = rownames(y), col = args$col, lty = args$lty, lwd = args$lwd,
                     bty = "n", cex = 0.8)
  }
}

legend_places <- c("bottomright", "bottom", "bottomleft", "left", "topleft", "top", "topright",
                   "right", "center")

pick_subjects <- function(x, subjects, call) {
  all <- seq_len(nrow(x$values))
  if (is.null(subjects)) return(all)
  rows <- if (is.character(subjects)) match(subjects, rownames(x$values))
          else if (is.numeric(subjects)) all[match(subjects, all)] else NA
  if (length(rows) == 0 || anyNA(rows)) {
    stop_argument("`subjects` must name rows of the curves, by row name or number.", call)
  }
  rows
}
