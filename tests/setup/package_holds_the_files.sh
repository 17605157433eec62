#!/usr/bin/env bash
# package_holds_the_files.sh BUILD_DIR: makes the .deb with CPack from a built tree and
# checks, with dpkg-deb, that it holds the programs, their manual pages and bash
# completions and the module macros under /usr, and that it names its libraries.
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; exit 1; }
deb=("$out"/korvante_*.deb)
[ -f "${deb[0]}" ] || { echo "cpack made no korvante_*.deb" >&2; exit 1; }
listing="$(dpkg-deb -c "${deb[0]}" | awk '{ print $NF }')"
missing=()
for program in korvante korvante-index korvante-inspect korvante-data; do
  for file in "./usr/bin/$program" "./usr/share/man/man1/$program.1.gz" \
              "./usr/share/bash-completion/completions/$program"; do
    grep -qxF "$file" <<<"$listing" || missing+=("$file")
  done
done
for file in oly.inc module.inc data.inc files.inc operands.inc runtime.inc statements.inc \
            KorvanteModule.cmake; do
  grep -qxF "./usr/share/korvante/oly/$file" <<<"$listing" || missing+=("$file")
done
if ((${#missing[@]})); then
  echo "the package lacks: ${missing[*]}" >&2
  echo "$listing" >&2
  exit 1
fi
# Nothing outside /usr.
if grep -vE '^\./(usr/.*)?$' <<<"$listing"; then
  echo "the package holds files outside /usr (above)" >&2
  exit 1
fi
depends="$(dpkg-deb -f "${deb[0]}" Depends)"
for library in libcairo2 libncursesw6 fonts-dejavu-core; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done
