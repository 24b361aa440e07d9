#!/usr/bin/env bash
# Speaks a scenario with espeak-ng and writes the recording and its timeline:
#   scripts/make-scenario.sh SCENARIO.tsv OUTDIR   ->  OUTDIR/NAME.wav, OUTDIR/NAME.timeline.json
# A scenario line is: pause before (seconds) TAB speaker (1 or 2) TAB source text TAB translation.
# Lines starting with # are comments. Speaker 1 speaks with en+m3, speaker 2 with en+f3.
# The timeline records where each spoken line really starts and ends (silence trimmed).
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 SCENARIO.tsv OUTDIR" >&2
  exit 2
fi
scenario=$1
outdir=$2
for tool in espeak-ng sox soxi; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 3; }
done

name=$(basename "$scenario" .tsv)
mkdir -p "$outdir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=22050
json_escape() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g'; }

parts=()
entries=()
cursor=0   # samples
n=0
while IFS=$'\t' read -r pause speaker src dst || [[ -n "${pause:-}" ]]; do
  [[ -z "${pause// }" || "${pause:0:1}" == "#" ]] && continue
  case "$speaker" in
    2) voice=en+f3 ;;
    *) voice=en+m3 ;;
  esac
  n=$((n + 1))
  espeak-ng -v "$voice" -w "$work/raw$n.wav" -- "$src"
  # Trim the voice's own leading and trailing silence so the timeline is tight.
  sox "$work/raw$n.wav" -r $rate -c 1 -b 16 "$work/clip$n.wav" \
    silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse
  gap=$(awk -v p="$pause" -v r=$rate 'BEGIN { printf "%d", p * r + 0.5 }')
  sox -r $rate -c 1 -b 16 -n "$work/gap$n.wav" trim 0 "${gap}s"
  len=$(soxi -s "$work/clip$n.wav")
  start=$((cursor + gap))
  end=$((start + len))
  cursor=$end
  parts+=("$work/gap$n.wav" "$work/clip$n.wav")
  entries+=("$(awk -v s=$start -v e=$end -v r=$rate 'BEGIN { printf "{\"start\": %.4f, \"end\": %.4f", s / r, e / r }'), \"speaker\": $speaker, \"src\": \"$(json_escape "$src")\", \"dst\": \"$(json_escape "$dst")\"}")
done < "$scenario"

# A second of silence after the last line, as a recording would have.
sox -r $rate -c 1 -b 16 -n "$work/tail.wav" trim 0 ${rate}s
sox "${parts[@]}" "$work/tail.wav" "$outdir/$name.wav"

{
  echo "["
  for i in "${!entries[@]}"; do
    sep=","
    [[ $i -eq $((${#entries[@]} - 1)) ]] && sep=""
    echo "  ${entries[$i]}$sep"
  done
  echo "]"
} > "$outdir/$name.timeline.json"
echo "$outdir/$name.wav"
