#!/usr/bin/env bash
# Runs the test programs that involve threads, child processes, sockets or timing again and again on a busy
# machine, to bring out races that a single quiet run hides.
#
#   bash scripts/stress-tests.sh [N] [normal|asan]
#
# N (default 3) is the number of times each test case runs (ctest --repeat until-fail:N). The build is the
# normal one (build/) or the address + undefined-behaviour sanitizer one (build-asan/); it is configured and
# built once. Two busy loops of this script's own keep both cores loaded while the tests run; they are ended by
# process id on every way out. The last line reads "N passed, M failed" (test cases, not runs).
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=${1:-3}
kind=${2:-normal}
case "$repeat" in
'' | *[!0-9]* | 0)
    echo "usage: bash scripts/stress-tests.sh [N] [normal|asan]  (N: a positive number of runs)" >&2
    exit 2
    ;;
esac
case "$kind" in
normal) dir=build flags=() ;;
asan) dir=build-asan flags=(-DQV_SANITIZE=address,undefined) ;;
*)
    echo "usage: bash scripts/stress-tests.sh [N] [normal|asan]  (unknown build '$kind')" >&2
    exit 2
    ;;
esac

# The programs whose cases start threads, processes or servers, or wait on clocks.
programs=(platform_tests io_tests player_tests convert_worker_tests
    live_muxer_tests live_component_tests live_rtsp_tests tools_tests disc_tests drevanta_tests lumivane_tests)
label=$(IFS='|'; echo "^(${programs[*]})\$")

bash scripts/install-deps.sh
cmake -S . -B "$dir" -G Ninja -DQV_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"

busy=()
stop_busy() {
    local pid
    for pid in "${busy[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    busy=()
}
trap stop_busy EXIT
for _ in 1 2; do
    bash -c 'while :; do :; done' &
    busy+=($!)
done

status=0
(cd "$dir" && ctest -L "$label" --repeat until-fail:"$repeat" -j2 --timeout 900 --output-on-failure </dev/null) \
    >"$dir/stress.log" 2>&1 || status=$?
stop_busy

log=$dir/Testing/Temporary/LastTest.log
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$dir/stress.log" | tail -1 || true)
if [ -z "$summary" ]; then
    tail -40 "$dir/stress.log"
    echo "stress: ctest gave no summary (exit $status); see $dir/stress.log and $log" >&2
    echo "0 passed, 1 failed"
    exit 1
fi
failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
if [ "$failed" -gt 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$dir/stress.log"
fi
echo "stress: $total cases of ${#programs[@]} programs, each run up to $repeat times in $dir beside two busy loops"
echo "$((total - failed)) passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
