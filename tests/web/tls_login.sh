#!/usr/bin/env bash
# tls_login.sh BIN_DIR: korvante-web with --tls-cert and --tls-key, on a self-signed
# certificate made here: the login page over HTTPS, a login whose session cookie is
# Secure, HttpOnly and SameSite=Strict, the page behind the login with that cookie, and
# plain HTTP on the same port refused.
set -euo pipefail
bin="$1"
if ! command -v openssl >/dev/null; then
  echo "SKIPPED: no openssl command to make the test's certificate"
  exit 0
fi
work="$(mktemp -d)"
web=""
trap '[ -z "$web" ] || { kill "$web" 2>/dev/null; wait "$web" 2>/dev/null; }; rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf 'tls words\n' | "$bin/korvante-web" passwd anna --users "$work/users" 2>/dev/null
mkdir "$work/app"
"$bin/korvante-web" --listen 127.0.0.1:0 --users "$work/users" --app "$work/app" \
  --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" 2>"$work/web.log" &
web=$!
for _ in $(seq 100); do
  grep -q 'listening on' "$work/web.log" && break
  sleep 0.1
done
port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\) (TLS).*/\1/p' "$work/web.log")"
[ -n "$port" ] || { echo "korvante-web did not start with TLS:" >&2; cat "$work/web.log" >&2; exit 1; }
python3 - "$port" "$work/cert.pem" <<'PY'
import http.client, ssl, sys
port, cert = int(sys.argv[1]), sys.argv[2]
tls = ssl.create_default_context(cafile=cert)  # the certificate is checked, not waved through

def ask(method, path, body=None, headers=None):
    c = http.client.HTTPSConnection("127.0.0.1", port, context=tls, timeout=30)
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    return r.status, r.getheader("Set-Cookie") or "", r.read().decode(errors="replace")

status, _, page = ask("GET", "/")
if status != 200 or "password" not in page:
    sys.exit(f"the login page over HTTPS: {status} {page[:200]}")
form = {"Content-Type": "application/x-www-form-urlencoded",
        "Origin": f"https://127.0.0.1:{port}"}
status, cookie, _ = ask("POST", "/login", "user=anna&password=tls+words", form)
attributes = [a.strip() for a in cookie.split(";")]
if status != 303 or not {"Secure", "HttpOnly", "SameSite=Strict"} <= set(attributes):
    sys.exit(f"the login over HTTPS: {status}, cookie '{cookie}'")
status, _, page = ask("GET", "/", headers={"Cookie": attributes[0]})
if status != 200 or "page.js" not in page:
    sys.exit(f"the page behind the login over HTTPS: {status} {page[:200]}")
status, _, page = ask("POST", "/login", "user=anna&password=wrong", form)
if status != 401:
    sys.exit(f"a wrong password over HTTPS: {status}")
import socket
with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    try:
        answer = s.recv(4096)
    except (ConnectionResetError, socket.timeout):
        answer = b""
if answer.startswith(b"HTTP/1.1 200"):
    sys.exit("plain HTTP was served on the TLS port")
PY
