#!/usr/bin/env bash
# Builds the game and its sample data, then starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
out=${OST_BUILD_ROOT:-$root/build}/play
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOST_BUILD_TESTS=OFF -DOST_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" -j "$(nproc)"
if [ -x "$out/bin/ostrakand" ]; then
  exec "$out/bin/ostrakand"
fi
echo "The game program is not built yet: only the engine libraries and tools exist so far."
