#!/usr/bin/env bash
# Runs every benchmark program of a build. "quick" runs each case briefly (a smoke run for the tests).
# usage: run-bench.sh BUILD_DIR [quick]
set -euo pipefail
build=${1:?build dir}
shopt -s nullglob
args=()
[ "${2:-}" = quick ] && args=(--benchmark_min_time=0.01)
status=0
for bin in "$build"/bench/bench_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  run=("${args[@]}")
  # The fault campaign is a program of its own, not a Google Benchmark: quick means a few seeds.
  [ "$name" = bench_fault_campaign ] && [ "${2:-}" = quick ] && run=(--runs=3)
  # So is the page's speed in the web view: quick means a few samples of each figure.
  if [ "$name" = bench_page_speed ]; then run=(); [ "${2:-}" = quick ] && run=(--quick); fi
  echo "== $name"
  "$bin" "${run[@]}" || { echo "$name: FAILED" >&2; status=1; }
done
exit $status
