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
#' Up to eight curves get eight colours that stay apart for most readers,
#' colour-blind ones included (Okabe and Ito's, without their yellow). More
#' curves get as many hues, evenly spaced, and line types taking turns, so that
#' neighbouring hues differ in their lines too. A subject keeps its colour when
#' `subjects` picks it out.
#'
#' @param x A `lumevita_curves` object, or a `lumevita_curve_set`.
#' @param what `"survival"` (the curve itself; cumulative incidence for curves
#'   of kind `"cif"`), `"hazard"` or `"density"` (survival curves only).
#' @param method The interpolation between time points: `"const_surv"`,
#'   `"const_dens"` or `"const_haz"`; by default the curves' own (that of the
#'   first member of a set), `"const_surv"` for curves that have none. Under `"const_surv"` hazards and densities
#'   are the discrete ones at the time points, drawn as spikes. Cumulative
#'   incidence is a step function: only `"const_surv"` applies to it.
#' @param subjects Rows to draw: names or numbers. All by default. (All rows of
#'   every member for a curve set.)
#' @param to The last time drawn; by default a fifth beyond the last time point
#'   (1 for curves whose only time point is 0).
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
plot.lumevita_curves <- function(x, what = "survival", method = NULL,
                                 subjects = NULL, to = NULL, n = 500, legend = "topright", ...) {
  call <- called_as("plot", sys.call())
  check_curves(x, "x", call)
  rows <- pick_subjects(x, subjects, call)
  if (!is.null(legend)) legend <- check_choice(legend, legend_places, "legend", call)
  shown <- x
  shown$values <- x$values[rows, , drop = FALSE]
  drawn <- plot_coordinates(list(shown), what, method, to, n, call)
  draw_curves(drawn, legend, lapply(curve_styles(nrow(x$values)), `[`, rows), ...)
  invisible(x)
}

#' @rdname plot.lumevita_curves
#' @export
plot.lumevita_curve_set <- function(x, what = "survival", method = NULL,
                                    to = NULL, n = 500, legend = "topright", ...) {
  call <- called_as("plot", sys.call())
  check_curves(x, "x", call)
  if (!is.null(legend)) legend <- check_choice(legend, legend_places, "legend", call)
  drawn <- plot_coordinates(x, what, method, to, n, call)
  draw_curves(drawn, legend, curve_styles(nrow(drawn$y)), ...)
  invisible(x)
}

# What a plot draws: the grid `x`, the values `y` (a row per curve, named as
# the legend names them) and how matplot joins them. Every curve of a list of
# curves (or of a curve set) is evaluated on one grid.
plot_coordinates <- function(set, what, method, to, n, call) {
  what <- check_choice(what, c("survival", "hazard", "density"), "what", call)
  # the method asked for, or the curves' own (that of the first member of a
  # set), else the step function
  method <- if (is.null(method)) curve_method(set[[1]], NULL, call, "const_surv")
            else check_choice(method, interp_methods, "method", call)
  cif <- set[[1]]$kind == "cif"
  if (cif && what != "survival") {
    stop_argument(sprintf("`what` must be \"survival\" for curves of kind \"cif\", not \"%s\".", what), call)
  }
  if (cif && method != "const_surv") {
    stop_argument(sprintf(paste("`method` must be \"const_surv\" for curves of kind \"cif\",",
                                "which are step functions, not \"%s\"."), method), call)
  }
  drawn <- Filter(function(cv) nrow(cv$values) > 0, unclass(set))
  if (!length(drawn)) stop_argument("`x` must have a subject to draw: it has none.", call)
  if (any(vapply(drawn, function(cv) length(cv$times) == 0, logical(1)))) {
    stop_argument("`x` must have a time point to draw: curves without any have no shape.", call)
  }
  lasts <- unique(vapply(drawn, function(cv) cv$times[length(cv$times)], 0))
  if (is.null(to)) {
    # Curves whose only time point is 0 are flat from there on: a unit of time shows it.
    to <- if (max(lasts) > 0) 1.2 * max(lasts) else 1
  } else {
    to <- check_number(to, "to", call = call)
  }
  n <- check_number(n, "n", call = call)
  if (!(to > 0 && n >= 2 && is.finite(to) && is.finite(n))) {
    stop_argument("`to` must be above 0 and `n` at least 2, both finite.", call)
  }
  times <- sort(unique(unlist(lapply(drawn, `[[`, "times"))))
  origins <- unique(vapply(drawn, curve_origin, 0))
  spikes <- method == "const_surv" && what != "survival"
  grid <- if (spikes) times[times <= to]
          else sort(unique(c(seq(0, to, length.out = n), times[times <= to], origins[origins <= to])))
  fun <- if (cif) function(v, t, nt) cif_values(v, t, nt, call)
         else switch(what,
                     survival = function(v, t, nt) survival_values(v, t, nt, method, call),
                     hazard = function(v, t, nt) hazard_values(v, t, nt, method, call),
                     density = function(v, t, nt) density_values(v, t, nt, method, call))
  # nothing is drawn before a curve's origin
  evaluate <- function(cv) {
    from <- grid >= curve_origin(cv)
    y <- matrix(NA_real_, nrow(cv$values), length(grid), dimnames = list(rownames(cv$values), time_names(grid)))
    y[, from] <- at_times(cv, grid[from], fun, call, quantity = if (cif) "cif" else what, method = method)
    y
  }
  y <- if (inherits(set, "lumevita_curve_set")) stack_rows(lapply(drawn, evaluate), drawn) else evaluate(drawn[[1]])
  list(x = grid, y = y, type = if (spikes) "h" else if (method == "const_surv") "s" else "l",
       to = to, lasts = lasts,
       ylab = if (cif) "cumulative incidence" else what,
       main = if (cif) "cumulative incidence" else sprintf("%s, %s", what, method),
       ylim = if (what == "survival") c(0, 1) else range(0, y[is.finite(y)]))
}

# `styles`: a colour and a line type for each row of drawn$y, which the
# user's col and lty in `...` replace.
draw_curves <- function(drawn, legend, styles, ...) {
  args <- utils::modifyList(list(
    x = drawn$x, y = t(drawn$y), type = drawn$type, col = styles$col, lty = styles$lty, lwd = 2,
    xlim = c(0, drawn$to), ylim = drawn$ylim, xlab = "time", ylab = drawn$ylab, main = drawn$main
  ), list(...))
  do.call(graphics::matplot, args)
  graphics::abline(v = drawn$lasts, lty = 3, col = "grey50")
  if (!is.null(legend)) {
    graphics::legend(legend, legend = rownames(drawn$y), col = args$col, lty = args$lty, lwd = args$lwd,
                     bty = "n", cex = 0.8)
  }
}

# Okabe and Ito's colours, told apart by most readers, colour-blind ones
# included; their yellow is left out, too pale on white.
curve_colours <- c("#000000", "#E69F00", "#56B4E9", "#009E73", "#0072B2", "#D55E00", "#CC79A7",
                   "#999999")
# Solid, dashed, dotted, dot-dash, long dash, two-dash: more no longer read apart.
line_types <- 1:6

# A colour and a line type for each of n curves, every pair distinct: fixed
# colours up to their number, then n evenly spaced hues with line types taking
# turns, so that neighbouring hues differ in their lines as well.
curve_styles <- function(n) {
  if (n <= length(curve_colours)) return(list(col = curve_colours[seq_len(n)], lty = rep(1L, n)))
  turns <- min(ceiling(n / length(curve_colours)), length(line_types))
  list(col = grDevices::hcl(h = 360 * (seq_len(n) - 1) / n, c = 80, l = 50),
       lty = line_types[rep_len(seq_len(turns), n)])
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
