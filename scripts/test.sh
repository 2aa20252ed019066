#!/usr/bin/env bash
# Builds the project and runs the whole test suite: once in the normal build, once with the address and
# undefined-behaviour sanitizers, then every fuzz target on its seed corpus and a fixed set of mutated inputs (clang build;
# QV_SKIP_FUZZ=1 leaves it out). QV_SKIP_SANITIZE=1 runs the normal build only; QV_TSAN=1 adds a
# thread-sanitizer build running the suites of the threaded parts (platform, player, I/O, converter). Whole
# conversions are left out there: they run FFmpeg's own threads, whose synchronisation the sanitizer cannot
# see in the uninstrumented libraries. The Qt layer's tests are left out too: Qt hands posted events over
# with its own futex-based locks, which the sanitizer cannot see either.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's wall time, printed as it ends and again as a table at the end of the run (also when a stage
# fails), so a slow stage shows in every CI log.
run_start=$SECONDS
stage_times=()
stage_name=""
stage_start=0
stage() {
    stage_end
    stage_name=$1
    stage_start=$SECONDS
    echo "==== stage: $stage_name"
}
stage_end() {
    if [ -n "$stage_name" ]; then
        local took=$((SECONDS - stage_start))
        stage_times+=("$(printf '%-14s %5d s' "$stage_name" "$took")")
        echo "==== stage $stage_name took ${took} s"
        stage_name=""
    fi
}
print_stage_times() {
    local status=$?
    stage_end
    echo "==== stage times"
    printf '  %s\n' "${stage_times[@]}"
    echo "  total          $((SECONDS - run_start)) s"
    return $status
}
trap print_stage_times EXIT

stage deps
bash scripts/install-deps.sh
jobs=$(nproc)

# Runs ctest in the build folder $1 with the remaining arguments. The test programs make their leak check at
# the end of main (tests/support/TestMain.cpp), not at process exit where LeakSanitizer's stop-the-world
# tracer sometimes crashes ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error") on
# threads that libraries' destructors are stopping. Programs the tests start (the tool) still check at exit:
# when every failed test failed that way, and only then, the failed tests run once more.
sanitized_ctest() {
    local dir=$1
    shift
    if (cd "$dir" && ctest "$@" </dev/null); then
        return 0
    fi
    local log=$dir/Testing/Temporary/LastTest.log
    local others
    others=$(awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3; tracer = 0 }
                  /LeakSanitizer has encountered a fatal error/ { tracer = 1 }
                  /^Test Failed\./ { if (!tracer) print name }' "$log")
    if [ -n "$others" ] || ! grep -q 'LeakSanitizer has encountered a fatal error' "$log"; then
        return 1
    fi
    echo "Only the sanitizer's leak-check tracer failed; running the failed tests once more."
    (cd "$dir" && ctest --rerun-failed --output-on-failure --timeout 900)
}

# ctest runs the longest test cases first when it knows their times: a fresh build folder starts from the
# times of a recorded run (tests/ctest-cost-data.txt), so the slow cases do not end up alone at the end of a
# parallel run. Later runs in the same folder use their own measurements.
seed_test_costs() {
    local costs=$1/Testing/Temporary/CTestCostData.txt
    if [ ! -f "$costs" ] && [ -f tests/ctest-cost-data.txt ]; then
        mkdir -p "$(dirname "$costs")"
        cp tests/ctest-cost-data.txt "$costs"
    fi
}

# The layout of every C and C++ file (docs/style.md).
stage format
bash scripts/check-format.sh

stage build
cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
# clang-tidy over the threaded core, with the checks of .clang-tidy, kept at zero warnings.
stage tidy
bash scripts/tidy.sh build

stage tests
seed_test_costs build
(cd build && ctest --output-on-failure -j2 --timeout 600 </dev/null)

# The examples, built against the installed tree.
stage examples
bash scripts/examples.sh

# The second toolchain (clang 14): library and Designer plug-in as Pellorin and Tarsine, checked against the
# first build. QV_SKIP_CLANG=1 leaves it out.
if [ "${QV_SKIP_CLANG:-0}" != 1 ]; then
    stage second-build
    bash scripts/second-build.sh
fi

if [ "${QV_SKIP_SANITIZE:-0}" != 1 ]; then
    stage asan-build
    cmake -S . -B build-asan -G Ninja -DQV_WERROR=ON -DQV_SANITIZE=address,undefined >/dev/null
    cmake --build build-asan -j"$jobs"
    stage asan-tests
    seed_test_costs build-asan
    sanitized_ctest build-asan --output-on-failure -j2 --timeout 900
fi

if [ "${QV_SKIP_SANITIZE:-0}" != 1 ] && [ "${QV_SKIP_FUZZ:-0}" != 1 ]; then
    stage fuzz
    QV_FUZZ_RUNS=${QV_FUZZ_RUNS:-3000} bash scripts/fuzz.sh
fi

if [ "${QV_TSAN:-0}" = 1 ]; then
    stage tsan-build
    cmake -S . -B build-tsan -G Ninja -DQV_WERROR=ON -DQV_SANITIZE=thread >/dev/null
    cmake --build build-tsan -j"$jobs"
    stage tsan-tests
    seed_test_costs build-tsan
    sanitized_ctest build-tsan --output-on-failure -j2 --timeout 900 -R 'Platform|Player|Io|Convert|LiveMuxer|LiveComponent|ClientCountFollows|NoClientNeverStalls' \
        -E 'EngineMain|ConvertEndToEnd|IoEngine|^Qt'
fi
