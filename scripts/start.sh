#!/usr/bin/env bash
# Builds the app and starts it from the build folder: the window when a display is
# there, otherwise the same session in the terminal. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(scripts/ccache-flags.sh) \
        -DQUELM_BUILD_TESTS=OFF -DQUELM_BUILD_BENCH=OFF > build.configure.log 2>&1 \
        || { cat build.configure.log; exit 1; }
fi
ninja -C build quelm quelm-demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/ui/quelm "$@"
fi
exec build/ui/quelm --headless "$@"
