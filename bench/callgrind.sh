#!/usr/bin/env bash
# Instructions per result cell of each interpolation routine and key, counted
# by callgrind inside the routine only (one profile dumped after each call),
# at n = 20,000, T = 200, M = 200 and with each of n, T and M doubled.
# Run: bash bench/callgrind.sh   (with lumevita installed; takes minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-6s %-4s %-4s  %-12s %10s %10s %10s\n' n T M routine const_surv const_dens const_haz
for size in "20000 200 200" "40000 200 200" "20000 400 200" "20000 200 400"; do
  set -- $size
  for routine in surv hazard density cif; do
    rm -f "$out"/cg.*
    sym="_lumevita_c_interp_${routine}_mat"
    LUMEVITA_N=$1 LUMEVITA_T=$2 LUMEVITA_M=$3 LUMEVITA_ROUTINE=$routine \
      R --vanilla --min-vsize=2G -d "valgrind --tool=callgrind --collect-atstart=no \
      --toggle-collect=$sym --dump-after=$sym --callgrind-out-file=$out/cg.out" \
      -f bench/callgrind-interp.R >/dev/null 2>"$out/log" || { cat "$out/log"; exit 1; }
    row=""
    for k in 1 2 3; do
      [ -f "$out/cg.out.$k" ] || continue
      ir=$(grep -m1 '^summary:' "$out/cg.out.$k" | awk '{print $2}')
      row="$row $(awk -v a="$ir" -v c="$(( $1 * $3 ))" 'BEGIN { printf "%10.2f", a / c }')"
    done
    printf '%-6s %-4s %-4s  %-12s%s\n' "$1" "$2" "$3" "$routine" "$row"
  done
done
