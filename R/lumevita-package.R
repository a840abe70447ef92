#' lumevita: fast, exact operations on predicted survival matrices
#'
#' Survival models predict, for each subject, a survival curve on a grid of
#' time points: a matrix with one row per subject and one column per grid
#' time. lumevita takes such curves from fitted models ([as_curves()]),
#' evaluates them at other times ([survival_at()], [hazard_at()],
#' [density_at()], [cif_at()]), summarises them ([survival_quantile()],
#' [restricted_mean()], [sample_event_times()]), converts hazards and
#' densities to survival ([discrete_to_survival()],
#' [continuous_to_survival()]), validates ([is_prob_matrix()]) and clamps
#' ([clamp_survival()]) them, and gives long data frames ([as_long()]) and
#' pictures ([plot.lumevita_curves()]). The work is done in compiled code that
#' sweeps the matrices in storage order, on several threads for large matrices
#' ([lumevita_threads()]); results are the same to the last bit whatever the
#' number of threads. The vignette, `vignette("from-model-to-answers",
#' package = "lumevita")`, goes from a fitted model to medians and restricted
#' means.
#'
#' @section The three methods:
#' A grid gives survival only at its time points. Between them a curve is
#' taken to have
#'
#' * `"const_surv"`, constant survival: a right-continuous step function that
#'   drops at each grid time, as a Kaplan-Meier or Cox curve does;
#' * `"const_dens"`, constant density: survival linear in time between grid
#'   points;
#' * `"const_haz"`, constant hazard: survival exponential in time between grid
#'   points, so that its logarithm is linear.
#'
#' Every curve starts from survival 1 at time 0 (curves conditional on survival
#' to a later time, from survival 1 at that time: see [conditional_curves()]).
#' Before the first grid time the curve runs from (0, 1) to the first grid
#' point by the same rule. After the
#' last grid time the last interval carries on: `"const_surv"` keeps the last
#' value; `"const_dens"` follows the line through the last two grid points down
#' to 0 (and stays at 0; a rising line drops to 0 at once); `"const_haz"`
#' keeps the last interval's hazard (a rising end is held at 1 once it gets
#' there). A curve that has reached 0 stays at 0. At a grid time, survival is
#' the stored value. Past the last grid time, and past the end of follow-up
#' of the data behind curves, which curves from many models know, these are
#' extrapolations that the model did not make: on curves, the results that
#' depend on them are marked and the functions warn (see "Extrapolation" in
#' [as_curves()]).
#'
#' Curves made by [as_curves()] carry the method their model implies (the
#' step function of Kaplan-Meier, Cox, Aalen-Johansen, forests and the other
#' step models; for curves sampled from a smooth parametric fit, the method
#' that comes closest to it), which every function on curves uses unless
#' `method` is given; a matrix needs `method` (see "Methods" in
#' [as_curves()]).
#'
#' Hazards and densities are those of the drawn curve: under `"const_dens"`
#' the density is constant on each interval and the hazard is that density
#' over the survival at the time; under `"const_haz"` the hazard is constant on
#' each interval. At a grid time both are those of the interval that ends
#' there, and at time 0 those of the first interval. Under `"const_surv"` the
#' curve has no hazard rate or density between grid times (they are 0); at a
#' grid time, [hazard_at()] gives the discrete hazard of the step (the
#' fraction of survivors lost there) and [density_at()] its probability mass.
#'
#' Under `"const_haz"` the hazard of an interval comes from `log1p()` of its
#' relative drop, so that nearly flat intervals keep every digit.
#'
#' @section Where survival is 0:
#' A curve that has reached 0 has no survivors left, and hazards and
#' densities say so: wherever the curve is at 0 on the stretch a value is
#' taken from (inside an interval after the curve has reached 0, after the
#' grid once survival is 0, at a grid time whose interval is at 0 inside), the
#' density is 0 and the hazard `Inf`. Survival, hazards, densities, quantiles,
#' restricted means and sampled times all describe the same curve:
#'
#' * Under `"const_haz"` an interval that ends at 0, as the last one of every
#'   Kaplan-Meier curve that reaches 0, is 0 inside (`a * 0^u`): the curve
#'   drops to 0 right after the interval's start. Its probability mass is a
#'   point mass on the previous grid time (time 0 for the first interval),
#'   which no density can show: inside the interval and at its end the
#'   density is 0 and the hazard `Inf`. [survival_quantile()] and
#'   [sample_event_times()] put the event on that previous grid time, and
#'   [restricted_mean()] finds no area inside the interval. An interval that
#'   starts at 0 is 0 inside too.
#' * Under `"const_dens"` a line that reaches 0 at the end of its interval has
#'   there, as its limits from the left, the hazard `Inf` and its slope as the
#'   density; so does the line past the grid where it reaches 0. A rising end
#'   drops to 0 right after the last grid time: a point mass there.
#' * Under `"const_surv"` the discrete hazard at a grid time where the curve was
#'   already at 0 is 1 (every survivor lost): the discrete counterpart of an
#'   infinite hazard, `1 - exp(-Inf)`, which [discrete_to_survival()] keeps at
#'   0. The mass there is 0.
#'
#' Hazards and densities follow the curve where [survival_at()] clamps it
#' too: a rising `"const_haz"` end that reaches 1 is held there, with hazard
#' and density 0.
#'
#' @section Infinite times:
#' `new_times` may hold `Inf`, where every value is the limit of the values at
#' finite times. Under `"const_surv"`, and after a flat last interval under
#' the other methods, survival keeps its last value, with hazard and density
#' 0. Under `"const_dens"` a falling or rising end has reached 0: survival 0,
#' hazard `Inf`, density 0. Under `"const_haz"` a falling end gives survival
#' and density 0 with its constant hazard, a rising end survival 1 with hazard
#' and density 0. A curve that ends at 0 gives survival 0, density 0 and
#' hazard `Inf` (0 under `"const_surv"`, which has no hazard between grid
#' times).
#'
#' @section Grids with censoring:
#' Under `"const_dens"` and `"const_haz"` the hazard depends on the grid given,
#' not only on the survival values. A Kaplan-Meier or Cox curve stays flat
#' between event times; a grid that also holds the times where only censoring
#' happened cuts those flat stretches into intervals of their own, where these
#' methods see a hazard of 0 followed by a steeper drop. Give the curves at
#' their event times where that matters (see the `events_only` argument of the
#' model adapters).
#'
#' @section Missing values:
#' NA in, NA out: every result that depends on a missing value (`NA` or `NaN`)
#' of the input matrix is missing, and every other result keeps its value. A
#' value between two grid times depends on the grid points at both ends of the
#' interval (under `"const_surv"`, survival depends on the left one only);
#' after the grid, on the last two grid points (`"const_surv"`: the last); at a
#' grid time, survival depends on that point, hazards and densities on the
#' interval that ends there. Survival at time 0 is 1 and hazards and densities
#' under `"const_surv"` between grid times are 0, whatever the values. A
#' missing value keeps its kind where it can (`NA` stays `NA`, `NaN` stays
#' `NaN`).
#'
#' @section Large results:
#' On Linux, results of more than a few megabytes are advised for transparent
#' huge pages, which the system maps far faster than ordinary pages when it
#' allows them; `options(lumevita.huge_pages = FALSE)` turns the advice off.
#'
#' @useDynLib lumevita, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
