#!/usr/bin/env bash
# What the window costs, measured from outside as a system monitor would: `quelm --demo`
# on a virtual X server (Xvfb, so no GPU), signed in and listening to the built-in
# recording through this computer's audio with captions arriving, and then idle (signed
# in, not listening). Prints the CPU share of the whole process and of each thread
# (from /proc/PID/stat and /proc/PID/task/*/stat) and the resident memory (VmRSS).
#
#   scripts/measure-window.sh [--seconds N] [--only listening|idle] [--quelm PATH] [--wm openbox]
#                             [--overlay] [--frames]
#
# --overlay measures the overlay strip instead of the window (`quelm --demo --overlay`).
# --frames also counts the frames drawn (Qt's render-loop timing log,
# qt.scenegraph.time.renderloop) and prints them per second; the logging costs a little CPU.
#
# The listening window starts at the first caption shown. --wm runs a window manager on the
# virtual screen first (the pin's twice-a-second check then asks it). The environment is
# passed on, so QT_QUICK_BACKEND=software or QSG_RHI_BACKEND=opengl compare the renderers.
# For a profile of the main thread while listening, run with --perf (needs linux-perf:
# apt-get install linux-perf); the report is written to build/perf-listening.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
only=""
quelm=build/ui/quelm
profile=0
wm=""
overlay=""
frames=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        --quelm) quelm=$2; shift 2 ;;
        --perf) profile=1; shift ;;
        --wm) wm=$2; shift 2 ;;
        --overlay) overlay=--overlay; shift ;;
        --frames) frames=1; shift ;;
        -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
    esac
done
case "$only" in ""|listening|idle) ;; *) echo "--only takes listening or idle" >&2; exit 2 ;; esac
for tool in xvfb-run awk; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb)" >&2; exit 1; }
done
if [ ! -x "$quelm" ]; then
    echo "$quelm is not built: run ninja -C build quelm" >&2
    exit 1
fi
if [ "$profile" = 1 ] && ! command -v perf >/dev/null; then
    echo "perf is missing: apt-get install linux-perf" >&2
    exit 1
fi

work=$(mktemp -d)
runner=""
cleanup() {
    if [ -n "$runner" ]; then kill "$runner" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
ticks=$(getconf CLK_TCK)

# user+system ticks of a /proc stat line (the name in parentheses may hold spaces).
stat_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1" 2>/dev/null || echo 0; }

# "tid name ticks" for every thread of $1.
thread_ticks() {
    local t
    for t in /proc/"$1"/task/*; do
        [ -r "$t/stat" ] || continue
        printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" "$(stat_ticks "$t/stat")"
    done
}

# Frames drawn so far, from the render loop's timing log (one line per frame).
frame_count() { grep -c 'Frame rendered' "$1" || true; }

rss_kb() { awk '/^VmRSS:/ { print $2 }' /proc/"$1"/status 2>/dev/null || echo 0; }

# measure MODE: starts the demo, waits until it is in MODE, measures for $seconds.
measure() {
    local mode=$1 flag pidfile="$work/$1.pid" out="$work/$1.out" err="$work/$1.err"
    [ "$mode" = listening ] && flag=--start || flag=--sign-in
    # A runtime folder of its own, so that a demo already running elsewhere does not take
    # this launch over.
    mkdir -p -m 700 "$work/run-$mode"
    local timing=""
    [ "$frames" = 1 ] && timing=qt.scenegraph.time.renderloop=true
    env XDG_RUNTIME_DIR="$work/run-$mode" QSG_INFO=1 ${timing:+QT_LOGGING_RULES=$timing} \
        xvfb-run -a -s "-screen 0 1280x800x24" sh -c \
        'if [ -n "$4" ]; then $4 >/dev/null 2>&1 & sleep 1; fi; echo $$ >"$1"; exec "$2" --demo "$3" $5' _ \
        "$pidfile" "$quelm" "$flag" "$wm" "$overlay" >"$out" 2>"$err" &
    runner=$!
    local pid="" i
    for i in $(seq 100); do
        [ -s "$pidfile" ] && pid=$(cat "$pidfile") && break
        sleep 0.1
    done
    [ -n "$pid" ] || { echo "$mode: quelm did not start" >&2; cat "$err" >&2; return 1; }

    if [ "$mode" = listening ]; then
        for i in $(seq 600); do
            grep -q '^caption:' "$out" && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        grep -q '^caption:' "$out" || { echo "listening: no caption within 60 s" >&2; cat "$err" >&2; return 1; }
    else
        sleep 8  # signed in, the window settled
    fi

    local before_captions before_total before_threads before_frames
    before_captions=$(grep -c '^caption:' "$out" || true)
    before_frames=$(frame_count "$err")
    before_total=$(stat_ticks /proc/"$pid"/stat)
    before_threads=$(thread_ticks "$pid")
    local perf_pid=""
    if [ "$profile" = 1 ] && [ "$mode" = listening ]; then
        perf record -q -g -t "$pid" -o "$work/perf.data" -- sleep "$seconds" >/dev/null 2>&1 &
        perf_pid=$!
    fi
    local rss_sum=0 rss_max=0 rss_n=0 rss
    for i in $(seq "$seconds"); do
        sleep 1
        rss=$(rss_kb "$pid")
        rss_sum=$((rss_sum + rss)); rss_n=$((rss_n + 1))
        [ "$rss" -gt "$rss_max" ] && rss_max=$rss
    done
    local after_total after_threads after_captions
    after_total=$(stat_ticks /proc/"$pid"/stat)
    after_threads=$(thread_ticks "$pid")
    after_captions=$(grep -c '^caption:' "$out" || true)
    local after_frames
    after_frames=$(frame_count "$err")
    if [ -n "$perf_pid" ]; then
        wait "$perf_pid" || true
        { perf report -i "$work/perf.data" --no-children --sort dso --stdio -g none; perf report -i "$work/perf.data" --no-children --sort dso,symbol --percent-limit 0.3 --stdio -g none; } >build/perf-listening.txt 2>/dev/null || true
        echo "main thread profile: build/perf-listening.txt"
    fi

    local renderer
    renderer=$(grep -o -E 'RENDERER: [^(]*[^( ]|Loading backend [a-z]+' "$err" | head -1 || true)
    awk -v pid="$pid" -v mode="$mode" -v secs="$seconds" -v hz="$ticks" -v total=$((after_total - before_total)) \
        -v rss_avg=$((rss_sum / rss_n)) -v rss_max="$rss_max" -v captions=$((after_captions - before_captions)) \
        -v renderer="${renderer:-unknown}" -v frames=$((after_frames - before_frames)) -v counting="$frames" \
        -v what="${overlay:+overlay }" '
        NR == FNR { before[$1] = $3; next }
        { d = $3 - ($1 in before ? before[$1] : 0); if (d > 0) { cpu[$1] = d; name[$1] = $2 } }
        END {
            printf "%s%s, %d s%s: CPU %.1f %% of one core, RSS %.0f MB (max %.0f MB); renderer: %s%s\n",
                what, mode, secs, mode == "listening" ? sprintf(", %d captions", captions) : "",
                100 * total / hz / secs, rss_avg / 1024, rss_max / 1024, renderer,
                counting == 1 ? sprintf("; %.1f frames/s", frames / secs) : ""
            n = 0
            for (t in cpu) order[++n] = t
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
                if (cpu[order[j]] > cpu[order[i]]) { x = order[i]; order[i] = order[j]; order[j] = x }
            for (i = 1; i <= n && i <= 12; i++)
                printf "    %-22s %5.1f %%\n", name[order[i]] (order[i] == pid ? " (main)" : ""), 100 * cpu[order[i]] / hz / secs
        }' <(echo "$before_threads") <(echo "$after_threads")

    kill "$pid" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    runner=""
}

[ "$only" = idle ] || measure listening
[ "$only" = listening ] || measure idle
