#!/usr/bin/env bash
# Builds and runs the whole test suite:
#   1. the normal build: every test (unit, integration, ui)
#   2. an AddressSanitizer + UBSan build: the engine tests, the HTTP client, audio capture and playback,
#      and the simulated service
#   3. a ThreadSanitizer build: the concurrency tests of the audio intake, the HTTP client, audio capture and playback
#   4. a clang libFuzzer build: the answer parser, for a bounded time
# Ends with one line "N passed, M failed". Sanitizer builds build only their
# targets; ctest's placeholders for the executables they skip are excluded.
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
passed=0
failed=0
status=0

# ctest prints "NN% tests passed, F tests failed out of T"; add that to the totals.
run_ctest() {
    local log
    log=$(mktemp)
    ctest "$@" --output-on-failure --no-tests=error -j "$JOBS" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line
    line=$(grep -E "tests failed out of" "$log" | tail -1)
    if [ -n "$line" ]; then
        local f t
        f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
        t=$(echo "$line" | sed -E 's/.* tests failed out of ([0-9]+).*/\1/')
        passed=$((passed + t - f))
        failed=$((failed + f))
    elif [ "$rc" -ne 0 ]; then
        failed=$((failed + 1))
    fi
    rm -f "$log"
    [ "$rc" -eq 0 ] || status=1
}

configure() {
    local dir=$1; shift
    if ! cmake -S . -B "$dir" -G Ninja $(scripts/ccache-flags.sh) "$@" > "$dir.configure.log" 2>&1; then
        cat "$dir.configure.log"
        return 1
    fi
}

step() { echo; echo "=== $*"; }

step "build (RelWithDebInfo)"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo && ninja -C build -j "$JOBS" || { echo "build failed"; status=1; failed=$((failed + 1)); }
if [ -d build ] && [ $status -eq 0 ]; then
    step "tests"
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
    run_ctest --test-dir build --timeout 300
fi

step "engine, HTTP client, audio, playback and simulated service tests under AddressSanitizer + UBSan"
if configure build-asan -DCMAKE_BUILD_TYPE=Debug -DQUELM_ASAN=ON -DQUELM_BUILD_UI=OFF -DQUELM_BUILD_BENCH=OFF \
    && ninja -C build-asan -j "$JOBS" quelm_engine_tests quelm_curl_http_client_tests quelm_audio_tests \
        quelm_tools_tests quelm_sim_integration_tests \
        quelm_audio_capture_tests quelm_audio_playback_tests; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        run_ctest --test-dir build-asan -E _NOT_BUILT --timeout 300
else
    echo "ASan build failed"; status=1; failed=$((failed + 1))
fi

step "audio intake, HTTP client, audio capture and playback concurrency under ThreadSanitizer"
if configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_TSAN=ON -DQUELM_BUILD_UI=OFF -DQUELM_BUILD_BENCH=OFF \
    && ninja -C build-tsan -j "$JOBS" quelm_feed_concurrency_test quelm_curl_http_client_tests \
        quelm_audio_capture_tests quelm_audio_playback_tests; then
    TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" run_ctest --test-dir build-tsan -E _NOT_BUILT --timeout 300
else
    echo "TSan build failed"; status=1; failed=$((failed + 1))
fi

if [ -f tests/fuzz/CMakeLists.txt ] && command -v clang++ >/dev/null; then
    step "answer parser fuzzing for ${FUZZ_SECONDS}s"
    if CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELM_FUZZ=ON \
        -DQUELM_BUILD_UI=OFF -DQUELM_BUILD_TESTS=OFF -DQUELM_BUILD_BENCH=OFF \
        && ninja -C build-fuzz -j "$JOBS" quelm_answer_fuzz; then
        corpus=$(mktemp -d)
        cp tests/fuzz/corpus/* "$corpus"/ 2>/dev/null || true
        if build-fuzz/tests/fuzz/quelm_answer_fuzz -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 "$corpus" > build-fuzz/fuzz.log 2>&1; then
            echo "fuzzing: clean ($(grep -Eo '#[0-9]+' build-fuzz/fuzz.log | tail -1 | tr -d '#') runs)"
            passed=$((passed + 1))
        else
            tail -40 build-fuzz/fuzz.log
            echo "fuzzing found a failure"; status=1; failed=$((failed + 1))
        fi
        rm -rf "$corpus"
    else
        echo "fuzz build failed"; status=1; failed=$((failed + 1))
    fi
fi

echo
echo "$passed passed, $failed failed"
exit $status
