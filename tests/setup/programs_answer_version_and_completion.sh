#!/usr/bin/env bash
# programs_answer_version_and_completion.sh BIN_DIR COMPLETION_DIR VERSION: each installed
# program says "NAME VERSION" for --version, and its bash completion, sourced into bash,
# completes its options (--vers to --version; for korvante-index its commands too), and
# korvante's completion the values of the options that take words, also after '='.
set -euo pipefail
bin="$1"
completions="$2"
version="$3"
complete_word() {  # program, the words typed so far (the last one being completed)
  local program="$1"
  shift
  bash -c '
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    function_name="_$(printf "%s" "${COMP_WORDS[0]}" | tr -c "A-Za-z0-9\n" "_")"
    "$function_name"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/$program" "$program" "$@"
}
status=0
for program in korvante korvante-index korvante-inspect korvante-data korvante-web; do
  said="$("$bin/$program" --version)"
  if [ "$said" != "$program $version" ]; then
    echo "$program --version says '$said', not '$program $version'" >&2
    status=1
  fi
  if [ "$(complete_word "$program" --vers)" != "--version" ]; then
    echo "the completion of $program does not complete --vers to --version" >&2
    status=1
  fi
done
if [ "$(complete_word korvante-index cr)" != "create" ] ||
   [ "$(complete_word korvante-index create --key-l)" != "--key-length" ]; then
  echo "the completion of korvante-index does not offer its commands and their options" >&2
  status=1
fi
if [ "$(complete_word korvante --printer-p)" != "$(printf -- '--printer-page-lines\n--printer-paper\n--printer-pdf')" ]; then
  echo "the completion of korvante does not offer its printer options" >&2
  status=1
fi
# After an option of korvante that takes a word, its words; bash makes "--opt=va" the
# three words "--opt", "=" and "va".
while IFS='|' read -r words expected; do
  read -ra typed <<<"$words"
  said="$(complete_word korvante "${typed[@]}" | tr '\n' ' ')"
  if [ "$said" != "$expected " ]; then
    echo "the completion of korvante ${typed[*]} offers '$said', not '$expected'" >&2
    status=1
  fi
done <<'CASES'
--printer-encoding u|utf-8
--printer-paper =|a4 letter
--printer-paper = l|letter
--headless --country d|de dk
CASES
exit $status
