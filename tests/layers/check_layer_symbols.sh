#!/usr/bin/env bash
# Layers point down at link time too: no library of a layer may use a symbol of ours that
# only a library it does not link defines. The include roots already stop an upward
# include, but a declaration written by hand in a lower folder still compiles, and the
# program links because every layer ends up in it.
#
# Usage: check_layer_symbols.sh NM LAYERS_FILE
# LAYERS_FILE has one line a layer, as src/CMakeLists.txt declares it:
#   NAME ARCHIVE [LINKED_LAYER...]
# (ARCHIVE "-": a layer without sources, which only passes its links on.)
# A layer may use what it defines itself and what the layers it links, directly or through
# them, define. Each symbol outside that, defined by another layer, is reported with the
# library that uses it and the layers that define it; the exit status is then 1.
set -euo pipefail
if (($# != 2)); then
  echo "usage: $0 NM LAYERS_FILE" >&2
  exit 2
fi
nm_tool="$1"
layers_file="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Our symbols: the korvante namespaces, with what the demangler puts in front of a class's
# vtable, type information and guard variables.
ours() {
  sed -nE 's/^[0-9a-fA-F]* *[A-Za-z?-] //; s/^((vtable|typeinfo|typeinfo name|VTT|guard variable|construction vtable) for |(non-)?virtual thunk to )//; /^korvante::/p' |
    sort -u
}

: >"$work/defined"
: >"$work/used"
while read -r name archive _; do
  [ -n "$name" ] || continue
  [ "$archive" != - ] || continue  # a layer without sources
  if [ ! -f "$archive" ]; then
    echo "layer $name: no library at $archive" >&2
    exit 2
  fi
  "$nm_tool" -C --defined-only "$archive" >"$work/nm" 2>"$work/nm.err" || {
    cat "$work/nm.err" >&2
    echo "layer $name: $nm_tool could not read $archive" >&2
    exit 2
  }
  ours <"$work/nm" | sed "s/^/$name\t/" >>"$work/defined"
  "$nm_tool" -C --undefined-only "$archive" >"$work/nm" 2>"$work/nm.err" || {
    cat "$work/nm.err" >&2
    echo "layer $name: $nm_tool could not read $archive" >&2
    exit 2
  }
  ours <"$work/nm" | sed "s/^/$name\t/" >>"$work/used"
done <"$layers_file"

# First the layers file, then the definitions, then the uses.
status=0
awk -F'\t' '
  FILENAME == ARGV[1] {
    split($0, f, " ")
    layers[f[1]] = 1
    archive[f[1]] = f[2]
    for (i = 3; i in f; ++i) links[f[1], f[i]] = 1
    next
  }
  FILENAME == ARGV[2] {
    definers[$2] = ($2 in definers) ? definers[$2] " " $1 : $1
    next
  }
  function reaches(from, to,    other) {
    if (from == to || (from, to) in links) return 1
    if ((from, to) in seen) return seen[from, to]
    seen[from, to] = 0
    for (other in layers)
      if ((from, other) in links && reaches(other, to)) return seen[from, to] = 1
    return 0
  }
  {
    user = $1; symbol = $2
    if (!(symbol in definers)) next  # defined by none of the layers (the C++ library, ...)
    n = split(definers[symbol], by, " ")
    outside = ""
    for (i = 1; i <= n; ++i) {
      if (reaches(user, by[i])) next
      outside = outside (outside == "" ? "" : ", ") by[i]
    }
    printf "layer %s (%s) uses %s, defined only by layer %s, which %s does not link\n",
           user, archive[user], symbol, outside, user
    ++faults
  }
  END { exit faults ? 1 : 0 }
' "$layers_file" "$work/defined" "$work/used" >"$work/report" || status=$?

if ((status == 1)); then
  cat "$work/report" >&2
  echo "$(wc -l <"$work/report") symbol use(s) point up or aside: a layer may use only what it or a layer it links (src/CMakeLists.txt) defines" >&2
  exit 1
elif ((status != 0)); then
  exit 2
fi
echo "$(cut -f1 "$work/defined" | sort -u | wc -l) layers, $(wc -l <"$work/used") uses of our symbols, each defined in the layer or one it links"
