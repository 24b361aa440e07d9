#!/usr/bin/env bash
# Starts the program from the build folder: the desktop app when a display is
# there, otherwise the same session from the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/ui/quelm ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        exec build/ui/quelm "$@"
    fi
    exec build/ui/quelm --headless "$@"
fi
if [ -x build/app/quelm-headless ]; then
    exec build/app/quelm-headless "$@"
fi
if [ -x build/tools/replay/quelm-replay ]; then
    echo "The desktop app is not built yet; running the replay harness on a spoken sample instead."
    exec scripts/replay-demo.sh "$@"
fi
echo "Built the listening engine and its libraries (build/). The desktop app is not part of this build yet."
