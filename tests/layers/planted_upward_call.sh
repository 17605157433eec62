#!/usr/bin/env bash
# The symbol check on a planted pair of libraries: `lower` calls a function that only
# `upper` defines. With upper above lower the check must fail and name the symbol, the
# library that uses it and the layer that defines it; with the links the other way round
# the same call points down and the check passes.
# Usage: planted_upward_call.sh CHECKER NM LOWER_ARCHIVE UPPER_ARCHIVE
set -euo pipefail
checker="$1" nm_tool="$2" lower="$3" upper="$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'lower %s\nupper %s lower\n' "$lower" "$upper" >"$work/upward"
if "$checker" "$nm_tool" "$work/upward" >"$work/out" 2>&1; then
  cat "$work/out"
  echo "FAILED: the check passed a call from lower up into upper" >&2
  exit 1
fi
cat "$work/out"
expected="layer lower ($lower) uses korvante::planted_upper::service(), defined only by layer upper, which lower does not link"
if ! grep -qxF "$expected" "$work/out"; then
  echo "FAILED: the check failed without the line: $expected" >&2
  exit 1
fi

printf 'lower %s upper\nupper %s\n' "$lower" "$upper" >"$work/downward"
if ! "$checker" "$nm_tool" "$work/downward"; then
  echo "FAILED: the check refused a call from lower into upper, which it links" >&2
  exit 1
fi
