#!/usr/bin/env bash
# Speaks a short two-speaker sample with espeak-ng and replays it through the
# engine with the simulated translation service, printing the captions as they
# are released and the replay's figures at the end.
#   scripts/replay-demo.sh [window|utterance]   (default: utterance)
# Set QUELM_REPLAY_JSON=1 to see every event as JSON Lines instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-utterance}
case "$mode" in window|utterance) ;; *) echo "usage: $0 [window|utterance]" >&2; exit 2 ;; esac

replay=build/tools/replay/quelm-replay
if [ ! -x "$replay" ]; then
    echo "$replay is not built: run ninja -C build quelm-replay" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/make-scenario.sh tools/replay/scenarios/dialogue.tsv "$work" >/dev/null

echo "Replaying a spoken dialogue (English to Portuguese, $mode mode) with the simulated service…"
if [ "${QUELM_REPLAY_JSON:-0}" = 1 ]; then
    exec "$replay" "$work/dialogue.wav" --mode "$mode" --source en --target pt --summary
fi
# Show the released lines readably: time, speaker, source and translation.
"$replay" "$work/dialogue.wav" --mode "$mode" --source en --target pt |
    sed -n -e 's/^{"t":\([0-9.]*\),"event":"pair","src":"\(.*\)","dst":"\(.*\)","spk":\([0-9]*\)}$/[\1 s] S\4  \2\n          → \3/p' \
           -e 's/^{"t":\([0-9.]*\),"event":"pair","src":"\(.*\)","dst":"\(.*\)"}$/[\1 s]     \2\n          → \3/p'
