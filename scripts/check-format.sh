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
bad=()
for f in "${files[@]}"; do
    if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
        bad+=("$f")
    fi
done
if [ "${#bad[@]}" -gt 0 ]; then
    echo "These files differ from their .clang-format (fix with scripts/check-format.sh --fix):"
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "Layout checked: ${#files[@]} files."
