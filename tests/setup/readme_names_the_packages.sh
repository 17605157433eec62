#!/usr/bin/env bash
# The README's list of packages is the one scripts/install-deps installs: every package it
# installs is named in the README, in backquotes or as a plain word.
set -euo pipefail
top="$1"
missing=()
while read -r package; do
  grep -qE "(^|[^[:alnum:]+-])$(printf '%s' "$package" | sed 's/[+.]/\\&/g')([^[:alnum:]+-]|$)" \
    "$top/README.md" || missing+=("$package")
done < <("$top/scripts/install-deps" --list)
if ((${#missing[@]})); then
  echo "README.md does not name these packages of scripts/install-deps: ${missing[*]}" >&2
  exit 1
fi
