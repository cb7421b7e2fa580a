#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, each from the seeds its own code writes.
# usage: run-fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?build dir}
seconds=${2:-15}
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets in $build/fuzz"; exit 0; fi
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 1 ] || jobs=1
run_one() {
  local bin=$1 seconds=$2 name corpus
  name=$(basename "$bin")
  corpus=$(dirname "$bin")/corpus/$name
  rm -rf "$corpus"; mkdir -p "$corpus"
  # -runs=0: a target that declares no seeds must stop here instead of fuzzing without end.
  ORVEL6_FUZZ_SEED_DIR="$corpus" "$bin" -runs=0 >/dev/null 2>&1 || { echo "$name: could not write its seeds"; return 1; }
  if [ -z "$(ls -A "$corpus")" ]; then echo "$name: FAILED: it made no seeds (ORVEL6_FUZZ_SEEDS)"; return 1; fi
  # -timeout: one input that runs this long counts as a failure rather than stalling the run.
  if "$bin" "$corpus" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=0 \
       -artifact_prefix="$(dirname "$bin")/crash-$name-" >"$corpus.log" 2>&1; then
    echo "$name: ok ($(tail -n 1 "$corpus.log" | cut -c1-100))"
  else
    echo "$name: FAILED"; tail -n 60 "$corpus.log"; return 1
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds"
