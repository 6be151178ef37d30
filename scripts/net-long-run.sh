#!/usr/bin/env bash
# The long run of the three-machine network game, outside the test command:
# builds the normal build (as scripts/test.sh does) and plays the game for
# OST_NET_LONG_ROUNDS rounds (default 200) with host, joiner and spectator on
# 127.0.0.1 and a forger in the session (closed at its first forgery), checking that every machine's world
# digest is equal at every turn start. The last line of the run gives the
# rounds and the time taken; the exit code is 0 when it passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
out=${OST_BUILD_ROOT:-$root/build}
dir="$out/test"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target net_long_run
echo "== ${OST_NET_LONG_ROUNDS:-200} rounds on three machines"
xvfb-run -a -s "-screen 0 1024x768x24" "$dir/bin/net_long_run"
