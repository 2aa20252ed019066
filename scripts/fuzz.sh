#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and runs each for
# SECONDS (default 60) on its seed corpus. Fails when a target crashes, leaks, or breaks one of its checked
# properties; the input that did it is left in build-fuzz/artifacts/. Inputs found that way belong in the
# target's seed corpus (fuzz/corpus/<target>/) once the fault is fixed, as regression inputs.
# QV_FUZZ_RUNS=N runs each target for N inputs from a fixed random seed instead, so the same tree always
# fuzzes the same inputs (the test command uses it: a finding there is repeatable, never luck).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQV_FUZZ=ON -DQV_SANITIZE=address,undefined \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"

targets=(fuzz_urls fuzz_text fuzz_bmp fuzz_profiles fuzz_engine_args fuzz_tool_args fuzz_media_path fuzz_rtsp_auth fuzz_dvd_ifo)
work=build-fuzz/run
rm -rf "$work"
mkdir -p "$work" build-fuzz/artifacts
# The DVD target's seeds are the tables of the authored test disc.
bash tests/disc/make-test-disc.sh "$work/disc" >/dev/null
python3 scripts/fuzz_seeds.py "$work/generated" "$work/disc/disc/VIDEO_TS"

if [ -n "${QV_FUZZ_RUNS:-}" ]; then
    limit=(-runs="$QV_FUZZ_RUNS" -seed=1)
    what="$QV_FUZZ_RUNS inputs"
else
    limit=(-max_total_time="$seconds")
    what="${seconds} s"
fi

# libdvdread sizes a table's buffer from the table's header before it reads the table: a hostile length asks
# for up to 4 GB of address space (never touched; the read fails and the buffer is freed). The memory limit
# (rss_limit_mb) still holds for that target.
declare -A extra=([fuzz_dvd_ifo]="-malloc_limit_mb=4200")

failed=0
for t in "${targets[@]}"; do
    mkdir -p "$work/$t"
    seeds=()
    [ -d "fuzz/corpus/$t" ] && seeds+=("fuzz/corpus/$t")
    [ -d "$work/generated/$t" ] && seeds+=("$work/generated/$t")
    echo "fuzz: $t for $what"
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "build-fuzz/bin/$t" "${limit[@]}" ${extra[$t]:-} -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="build-fuzz/artifacts/$t-" "$work/$t" "${seeds[@]}" >"$work/$t.log" 2>&1; then
        echo "fuzz: $t FAILED; last lines of its log ($work/$t.log):"
        tail -40 "$work/$t.log"
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "fuzz: a target failed"
    exit 1
fi
echo "fuzz: every target ran $what without a finding"
