#!/usr/bin/env bash
# Checks the layout of every tracked C and C++ file against the nearest .clang-format (docs/style.md).
# --fix rewrites the files instead. Exits non-zero and lists the files when any differs.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layout is that of clang-format 14 (Debian 12); later versions break some lines differently.
format=clang-format
if command -v clang-format-14 >/dev/null; then
    format=clang-format-14
fi
fix=0
if [ "${1:-}" = --fix ]; then
    fix=1
fi
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
if [ "$fix" = 1 ]; then
    "$format" -i "${files[@]}"
    exit 0
fi
# Batches of files on every core; clang-format names each file that differs in its error lines.
status=0
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$(nproc)" "$format" --dry-run --Werror 2>&1 >/dev/null) ||
    status=$?
mapfile -t bad < <(sed -nE 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [ "$status" -ne 0 ] && [ "${#bad[@]}" -eq 0 ]; then
    echo "check-format: $format failed:" >&2
    echo "$report" >&2
    exit 1
fi
if [ "${#bad[@]}" -gt 0 ]; then
    echo "These files differ from their .clang-format (fix with scripts/check-format.sh --fix):"
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "Layout checked: ${#files[@]} files."
