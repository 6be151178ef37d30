#!/usr/bin/env bash
# Builds and runs every test: a normal build, an address + undefined sanitizer
# build, and the threaded tests under the thread sanitizer. Tests run under a
# virtual X server so that the window tests have a display; the others are
# headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
out=${OST_BUILD_ROOT:-$root/build}
# OST_PRUNE_BUILDS=1 removes each build folder once its tests have passed, so
# that the three builds never fill the disk together (the default under CI).
prune=${OST_PRUNE_BUILDS:-${CI:+1}}
prune=${prune:-0}
mkdir -p "$out"
echo "free disk space for $out: $(df -h --output=avail "$out" | tail -n 1 | tr -d ' ')"

prune_build() {
  if [ "$prune" = 1 ]; then rm -rf "$1"; fi
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

passed=0
failed=0
run_tests() {
  local dir=$1; shift
  local log="$dir/ctest-summary.log"
  local status=0
  xvfb-run -a -s "-screen 0 1024x768x24" \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error "$@" | tee "$log" || status=$?
  # ctest's closing line: "100% tests passed, 0 tests failed out of 309"
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  if [ -n "$line" ]; then
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  return "$status"
}

echo "== normal build"
configure_and_build "$out/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests "$out/test"
prune_build "$out/test"

echo "== address and undefined sanitizer build"
configure_and_build "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DOST_SANITIZE=address -DOST_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp run_tests "$out/asan" -LE long
prune_build "$out/asan"

echo "== thread sanitizer build (threaded tests)"
configure_and_build "$out/tsan" -DCMAKE_BUILD_TYPE=Debug -DOST_SANITIZE=thread -DOST_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_tests "$out/tsan" -L threaded
prune_build "$out/tsan"

if [ -x "$root/fuzz/run.sh" ]; then
  echo "== short fuzzing run"
  "$root/fuzz/run.sh" "${OST_FUZZ_SECONDS:-30}"
fi
echo "All test runs passed."
echo "$passed passed, $failed failed"
