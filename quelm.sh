#!/usr/bin/env bash
# One entry point for a fresh Debian/Ubuntu machine:
#   ./quelm.sh start   install what is missing, build, start the program
#   ./quelm.sh test    install what is missing, build, run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
# ccache hashes paths relative to the checkout, so every clone shares one cache.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true

sudo_if_needed() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
    local missing=()
    while read -r pkg; do
        [ -z "$pkg" ] && continue
        case "$pkg" in \#*) continue ;; esac
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < scripts/packages.txt
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        sudo_if_needed apt-get update -qq
        sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

case "${1:-}" in
    start)
        shift
        install_deps
        exec scripts/start.sh "$@"
        ;;
    test)
        shift
        install_deps
        exec scripts/test.sh "$@"
        ;;
    *)
        echo "usage: $0 start|test" >&2
        exit 2
        ;;
esac
