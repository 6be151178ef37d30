#!/usr/bin/env bash
# Builds the fuzz programs (clang, address + undefined sanitizers, libFuzzer),
# writes their seed corpora with the data kit's writers and runs every target
# for SECONDS, several at once. Exits non-zero when any target finds a crash,
# a hang, a leak or an allocation beyond the limit.
#
#   fuzz/run.sh SECONDS [TARGET...]
#
# Environment: OST_FUZZ_BUILD (build folder, default build/fuzz),
# OST_FUZZ_PARALLEL (targets at once, default 8), OST_FUZZ_TIMEOUT (seconds
# one input may take, default 10), OST_FUZZ_RSS_MB (default 2048),
# OST_FUZZ_MALLOC_MB (largest single allocation, default 64).
# Inputs found on the way stay in the build folder (work/<target>); a failing
# input is written to artifacts/<target>/ and belongs, once the reader is
# fixed, in fuzz/corpus/<target>/ as a regression case.
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${OST_FUZZ_BUILD:-${OST_BUILD_ROOT:-$root/build}/fuzz}
parallel=${OST_FUZZ_PARALLEL:-8}
timeout=${OST_FUZZ_TIMEOUT:-10}
rss=${OST_FUZZ_RSS_MB:-2048}
malloc=${OST_FUZZ_MALLOC_MB:-64}

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

# The programs' input files live on a memory file system, removed at the end.
scratch=$(mktemp -d /dev/shm/ost_fuzz_run.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export OST_FUZZ_SCRATCH=$scratch

rm -rf "$build/seeds" "$build/logs"
mkdir -p "$build/logs"
"$build/bin/fuzz_seeds" "$build/seeds"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/targets.txt"
fi

run_one() {
  local t=$1
  local dirs=("$build/work/$t")
  mkdir -p "$build/work/$t" "$build/artifacts/$t"
  [ -d "$build/seeds/$t" ] && dirs+=("$build/seeds/$t")
  [ -d "$root/fuzz/corpus/$t" ] && dirs+=("$root/fuzz/corpus/$t")
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/bin/$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss" \
       -malloc_limit_mb="$malloc" -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
       "${dirs[@]}" > "$build/logs/$t.log" 2>&1; then
    echo "ok" > "$build/logs/$t.status"
  else
    echo "FAILED" > "$build/logs/$t.status"
  fi
}
export -f run_one
export build root seconds timeout rss malloc

echo "== fuzzing ${#targets[@]} targets for ${seconds} s each, $parallel at once"
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'

failed=0
printf '%-26s %-7s %14s %10s\n' target result executions exec/s
for t in "${targets[@]}"; do
  status=$(cat "$build/logs/$t.status" 2>/dev/null || echo "FAILED")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/logs/$t.log" | tail -1)
  printf '%-26s %-7s %14s %10s\n' "$t" "$status" "${execs:--}" "${rate:--}"
  [ "$status" = ok ] || failed=1
done
if [ $failed -ne 0 ]; then
  for t in "${targets[@]}"; do
    if [ "$(cat "$build/logs/$t.status" 2>/dev/null)" != ok ]; then
      echo "---- $t (log: $build/logs/$t.log)"
      grep -E 'ERROR|SUMMARY|==[0-9]+==|Test unit written|runtime error' "$build/logs/$t.log" | head -20 || true
    fi
  done
  exit 1
fi
echo "All fuzz targets passed."
