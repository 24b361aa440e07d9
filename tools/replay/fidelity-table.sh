#!/usr/bin/env bash
# Replays the spoken scenarios in both modes against the simulated service, healthy
# and with each kind of fault, and prints one table row per run: recall, precision,
# duplicate words, order errors, latency (median, p95), lines, and how often the
# user was told that speech was given up.
#   tools/replay/fidelity-table.sh [BUILD_DIR] [SCENARIO_DIR]
# The scenarios are spoken once into SCENARIO_DIR (default: a folder in /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
scenes=${2:-${TMPDIR:-/tmp}/quelm-scenarios}
replay=$build/tools/replay/quelm-replay
[ -x "$replay" ] || { echo "$replay is not built: run ninja -C $build quelm-replay" >&2; exit 1; }
command -v jq >/dev/null || { echo "$0: jq is not installed" >&2; exit 3; }

mkdir -p "$scenes"
for tsv in tools/replay/scenarios/*.tsv; do
    name=$(basename "$tsv" .tsv)
    [ -f "$scenes/$name.wav" ] || scripts/make-scenario.sh "$tsv" "$scenes" >/dev/null
done

# name|modes|service options (requests are counted from 1 as the service receives them)
faults=(
    'healthy|utterance window|{}'
    'fail 503+500|utterance window|{"faults":[{"request":3,"status":503},{"request":4,"status":500}]}'
    'delay 9 s|utterance window|{"faults":[{"request":3,"delay":9}]}'
    'time-out|utterance window|{"faults":[{"request":3,"status":0}]}'
    'outage 20 s|utterance window|{"outages":[{"from":15,"to":35,"status":503}]}'
    'down to end|utterance|{"outages":[{"from":10,"to":160,"status":503}]}'
    'fail 25 %|utterance window|{"fail":{"status":503,"rate":0.25},"seed":5}'
    '400 once|utterance|{"faults":[{"request":3,"status":400}]}'
)

printf '%-10s %-9s %-13s %7s %9s %5s %6s %7s %7s %5s %s\n' scenario mode service recall precision dup order median p95 lines told
for tsv in tools/replay/scenarios/*.tsv; do
    name=$(basename "$tsv" .tsv)
    for fault in "${faults[@]}"; do
        IFS='|' read -r label modes options <<<"$fault"
        for mode in $modes; do
            summary=$("$replay" "$scenes/$name.wav" --mode "$mode" --source en --target pt --summary \
                          --sim-options "$options" 2>/dev/null | tail -n 1)
            jq -r --arg s "$name" --arg m "$mode" --arg l "$label" '
                .fidelity as $f
                | [$s, $m, $l, ($f.recall|tostring), ($f.precision // (1 - $f.duplication) | . * 1000 | round / 1000 | tostring),
                   ($f.duplicateWords|tostring), ($f.orderErrors|tostring),
                   (($f.latencyMedian // "-")|tostring), (($f.latencyP95 // "-")|tostring), (.lines|tostring),
                   ((.speechLost // 0)|tostring)]
                | @tsv' <<<"$summary" |
                awk -F'\t' '{ printf "%-10s %-9s %-13s %7s %9s %5s %6s %7s %7s %5s %s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11 }'
        done
    done
done
