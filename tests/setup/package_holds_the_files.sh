#!/usr/bin/env bash
# package_holds_the_files.sh BUILD_DIR: makes the .deb with CPack from a built tree and
# checks, with dpkg-deb, that it holds the programs, their manual pages and bash
# completions, the module macros and korvante-web's page under /usr, and that it names its
# libraries; the unpacked korvante-web serves its login page from its own share folder.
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
for program in korvante korvante-index korvante-inspect korvante-data korvante-web; do
  for file in "./usr/bin/$program" "./usr/share/man/man1/$program.1.gz" \
              "./usr/share/bash-completion/completions/$program"; do
    grep -qxF "$file" <<<"$listing" || missing+=("$file")
  done
done
for file in oly.inc module.inc data.inc files.inc operands.inc runtime.inc statements.inc \
            KorvanteModule.cmake; do
  grep -qxF "./usr/share/korvante/oly/$file" <<<"$listing" || missing+=("$file")
done
for file in index.html login.html page.css page.js; do
  grep -qxF "./usr/share/korvante/web/page/$file" <<<"$listing" || missing+=("web/page/$file")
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

# Unpacked, korvante-web serves the page from ../share/korvante/web/page: a mark put into
# that copy of the login page comes back from it.
dpkg-deb -x "${deb[0]}" "$out/root"
echo '<!--installed page-->' >>"$out/root/usr/share/korvante/web/page/login.html"
printf 'check\n' | "$out/root/usr/bin/korvante-web" passwd check --users "$out/users" 2>/dev/null
mkdir "$out/app"
"$out/root/usr/bin/korvante-web" --listen 127.0.0.1:0 --users "$out/users" --app "$out/app" \
  2>"$out/web.log" &
web=$!
trap 'kill "$web" 2>/dev/null; wait "$web" 2>/dev/null; rm -rf "$out"' EXIT
for _ in $(seq 100); do
  grep -q 'listening on' "$out/web.log" && break
  sleep 0.1
done
port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/web.log")"
[ -n "$port" ] || { echo "the unpacked korvante-web did not start:" >&2; cat "$out/web.log" >&2; exit 1; }
page="$(python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' \
  "http://127.0.0.1:$port/")"
grep -qF '<!--installed page-->' <<<"$page" ||
  { echo "the unpacked korvante-web did not serve its installed page:" >&2; echo "$page" >&2; exit 1; }
