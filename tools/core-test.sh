#!/usr/bin/env bash
# Builds the core (the sources of src/ that are not the R binding) with
# tests/core/core_test.cpp, a host of its own, and runs it: the core as a
# binding for another language would use it. The compiler and its flags are
# R's (OpenMP too when R compiles with it), but no R header or library: the
# compile line has no R include path, and the headers it read are checked.
# Ends with "core tests: N passed, N failed" and fails when a test fails.
# LUMEVITA_CORE_FLAGS adds compiler flags (sanitize.sh: the sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
core=(checks problems convert interp_surv interp_hazard interp_density interp_cif summaries threads)
sources=("${core[@]/#/src/}")
sources=("${sources[@]/%/.cpp}" tests/core/core_test.cpp)

cxx=$(R CMD config CXX)
cxxflags=$(R CMD config CXXFLAGS)
# Where R CMD config does not know SHLIB_OPENMP_CXXFLAGS, Makeconf has it.
if ! openmp=$(R CMD config SHLIB_OPENMP_CXXFLAGS 2>/dev/null); then
  openmp=$(printf 'print:\n\t@echo $(SHLIB_OPENMP_CXXFLAGS)\n' |
    R CMD make -s -f "$(R RHOME)/etc/Makeconf" -f - print)
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# shellcheck disable=SC2086  # the compiler and the flags are lists of words
cmd=($cxx $cxxflags $openmp ${LUMEVITA_CORE_FLAGS:-} -I src)
echo "core-test: ${cmd[*]} -MMD -c <source> for ${sources[*]}"
start=$SECONDS
# one compile per source, all at once: the link waits for every one
pids=()
for src in "${sources[@]}"; do
  "${cmd[@]}" -MMD -c "$src" -o "$dir/$(basename "$src" .cpp).o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"${cmd[@]}" "$dir"/*.o -o "$dir/core_test"

# Not one header from R's include directory, Rcpp or R_ext was read.
rinclude=$(R CMD config --cppflags | sed -n 's/^-I//p')
if cat "$dir"/*.d | tr -s ' \\' '\n' | grep -F -e "${rinclude:-/R/include}" -e Rcpp -e R_ext; then
  echo "core-test: the core read the R headers above" >&2
  exit 1
fi
echo "core-test: built in $((SECONDS - start)) s, without R headers"
"$dir/core_test"
