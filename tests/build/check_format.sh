#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it.
# check_format.sh SOURCE_DIR [--fix]
set -euo pipefail
cd "$1"
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "check_format: clang-format-14 is not installed" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cc')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' \) -print)
fi
if [ "${2:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 "$formatter" -i
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 64 "$formatter" --dry-run --Werror
