#!/usr/bin/env bash
# help_manual_and_completion_agree.sh BIN_DIR COMPLETION_DIR MAN_DIR PROGRAM...: for each
# program, the options its --help lists, those its manual page names in the tags of its
# option list and those its bash completion offers after a '-' are the same options.
set -euo pipefail
bin="$1"
completions="$2"
manuals="$3"
shift 3

from_help() {  # "  --drive X=DIR  ...", "  --help, -h  ...": the option column's words
  "$bin/$1" --help | grep -E '^  -' |
    sed -E 's/^ +//; s/^((-[-A-Za-z0-9]+)(, *-[-A-Za-z0-9]+)*).*/\1/; s/, */\n/g'
}
from_manual() {  # .TP, then "\fB\-\-drive\fR \fIX=DIR\fR" or "\fB\-\-help\fR, \fB\-h\fR"
  zcat "$manuals/$1.1.gz" | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
    grep -oE '\\fB[^\\]*(\\-[^\\]*)*\\fR' | sed -E 's/^\\fB//; s/\\fR$//; s/\\-/-/g'
}
from_completion() {  # what bash offers for "PROGRAM -"
  bash -c '
    source "$1"
    COMP_WORDS=("$2" -)
    COMP_CWORD=1
    "_$(printf "%s" "$2" | tr -c "A-Za-z0-9\n" "_")"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/$1" "$1"
}

status=0
for program in "$@"; do
  help="$(from_help "$program" | sort -u)"
  manual="$(from_manual "$program" | sort -u)"
  completion="$(from_completion "$program" | sort -u)"
  if ! grep -qx -- --help <<<"$help" || ! grep -qx -- --version <<<"$help"; then
    echo "$program: no --help and --version found in its --help:" >&2
    echo "$help" >&2
    status=1
    continue
  fi
  for other in manual completion; do
    if [ "$help" != "${!other}" ]; then
      echo "$program: the options of --help (<) and of the $other (>) differ:" >&2
      diff <(echo "$help") <(echo "${!other}") | grep '^[<>]' >&2 || true
      status=1
    fi
  done
done
exit $status
