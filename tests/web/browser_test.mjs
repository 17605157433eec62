// korvante-web in a real browser: Debian's chromium, headless, driven over its DevTools
// pipe (--remote-debugging-pipe: descriptors 3 and 4, JSON messages ended by NUL), so that
// nothing is downloaded. Logs in, sees the ledger's menu, adds a customer with the
// keyboard, finds it, prints the report and reads the downloaded PDF's text, reloads and
// finds the same screen; a wrong password and a WebSocket from another origin are refused.
// Screenshots of the page go to OUT.
//
//   node browser_test.mjs BIN_DIR LEDGER_APP OUT
// Exit status 0: passed, 1: failed, 77: skipped (no chromium or no pdftotext).

import { spawn, spawnSync, execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [binDir, ledgerApp, out] = process.argv.slice(2);
const have = (command) => spawnSync("sh", ["-c", "command -v " + command], { stdio: "ignore" }).status === 0;
if (!have("chromium") || !have("pdftotext")) {
  console.log("SKIPPED: needs chromium and pdftotext (scripts/install-deps installs them)");
  process.exit(77);
}
const work = mkdtempSync(join(tmpdir(), "korvante-web-browser-"));
mkdirSync(out, { recursive: true });
const app = join(work, "app");
cpSync(ledgerApp, app, { recursive: true });
const users = join(work, "users");
execFileSync(join(binDir, "korvante-web"), ["passwd", "anna", "--users", users], { input: "right horse\n", stdio: ["pipe", "ignore", "ignore"] });

const children = [];
let failed = false;
function check(ok, what) {
  console.log((ok ? "ok   " : "FAIL ") + what);
  if (!ok) failed = true;
}
async function finish() {
  // The browser and the server end before their files go.
  await Promise.all(children.map((child) => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once("exit", resolve);
    child.kill("SIGTERM");
    setTimeout(() => { child.kill("SIGKILL"); resolve(); }, 5000).unref();
  })));
  try { rmSync(work, { recursive: true, force: true, maxRetries: 5 }); } catch { /* left in /tmp */ }
  process.exit(failed ? 1 : 0);
}
setTimeout(() => { check(false, "finished within 120 seconds"); finish(); }, 120000).unref();

// The server, on a free port.
const server = spawn(join(binDir, "korvante-web"), ["--listen", "127.0.0.1:0", "--users", users,
  "--app", app, "--clock", "09:00:00", "--date", "1995-06-15", "--printer-job-gap", "0.3"],
  { stdio: ["ignore", "ignore", "pipe"] });
children.push(server);
const port = await new Promise((resolve) => {
  let text = "";
  server.stderr.on("data", (d) => {
    text += d;
    const m = text.match(/listening on 127\.0\.0\.1:(\d+)/);
    if (m) resolve(+m[1]);
  });
});
const base = "http://127.0.0.1:" + port;

// The browser.
const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--remote-debugging-pipe", "--user-data-dir=" + join(work, "profile"), "--window-size=1180,560"];
if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
const browser = spawn("chromium", flags, { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
children.push(browser);
let nextId = 0, buffered = "";
const pending = new Map();
browser.stdio[4].on("data", (chunk) => {
  buffered += chunk.toString();
  for (let at; (at = buffered.indexOf("\0")) >= 0;) {
    const m = JSON.parse(buffered.slice(0, at));
    buffered = buffered.slice(at + 1);
    if (m.id && pending.has(m.id)) { pending.get(m.id)(m); pending.delete(m.id); }
  }
});
function call(method, params = {}, sessionId) {
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    pending.set(id, (m) => (m.error ? reject(new Error(method + ": " + m.error.message)) : resolve(m.result)));
    browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
  });
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const { targetId } = await call("Target.createTarget", { url: "about:blank" });
const { sessionId } = await call("Target.attachToTarget", { targetId, flatten: true });
const page = (method, params) => call(method, params, sessionId);
const evaluate = async (expression) =>
  (await page("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true })).result.value;
await page("Page.enable");

async function go(url) {
  await page("Page.navigate", { url });
  await until(async () => (await evaluate("document.readyState")) === "complete", "the page loads");
}
async function until(test, what, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await test()) return true;
    await sleep(50);
  }
  check(false, what);
  return false;
}
const screenText = () => evaluate("(document.getElementById('screen') || {dataset: {}}).dataset.text || ''");
const row = async (r) => (await screenText()).split("\n")[r] || "";
async function shows(r, text, what) {
  const ok = await until(async () => (await row(r)).includes(text), what);
  if (ok) check(true, what);
  return ok;
}
async function screenshot(name) {
  const { data } = await page("Page.captureScreenshot", { format: "png" });
  writeFileSync(join(out, name), Buffer.from(data, "base64"));
}

// Keys as the browser types them: KeyboardEvent.code, key and text.
const NAMED = { F1: 112, F2: 113, F3: 114, F4: 115, F10: 121, Enter: 13, Escape: 27, Tab: 9 };
async function press(code, key = code, text) {
  const vk = NAMED[code] || (key.length === 1 ? key.toUpperCase().charCodeAt(0) : 0);
  await page("Input.dispatchKeyEvent", { type: text ? "keyDown" : "rawKeyDown", code, key, text,
    windowsVirtualKeyCode: vk, unmodifiedText: text });
  await page("Input.dispatchKeyEvent", { type: "keyUp", code, key, windowsVirtualKeyCode: vk });
}
async function typeText(text) {
  for (const ch of text) {
    const code = ch === " " ? "Space" : /[0-9]/.test(ch) ? "Digit" + ch : "Key" + ch.toUpperCase();
    await press(code, ch, ch);
  }
}
const enter = () => press("Enter", "Enter", "\r");

async function logIn(password) {
  await go(base + "/");
  await evaluate(`document.querySelector('[name=user]').value = 'anna';
    document.querySelector('[name=password]').value = ${JSON.stringify(password)};
    document.querySelector('form').submit(); true`);
  await sleep(200);
  await until(async () => (await evaluate("document.readyState")) === "complete", "the answer loads", 15000);
}

// A wrong password: the login page again, with the message.
await logIn("wrong horse");
check((await evaluate("document.body.innerText")).includes("Wrong name or password."), "a wrong password is refused");
await screenshot("login.png");

await logIn("right horse");
await shows(0, "LEDGER   Customers and invoices", "the ledger's menu after the login");
await screenshot("menu.png");
await press("F1");
await shows(0, "LEDGER   Customers", "F1: the customers");
await press("F2");
await sleep(100);
await typeText("101"); await enter();
await typeText("smith"); await enter();
await typeText("1 high street"); await enter();
await typeText("springfield"); await enter();
await typeText("555 1234"); await enter();
await shows(24, "Save the new customer?", "a customer typed with the keyboard");
await screenshot("customer.png");
await enter();
await shows(24, "Customer 101 is saved.", "the customer saved");
await press("F4"); await typeText("smi"); await enter();
await shows(4, "SMITH", "found by name");
await press("F10"); await press("F3"); await enter();
await shows(24, "The report is printed.", "the report printed");
await until(async () => (await evaluate("document.querySelectorAll('#jobs a').length")) === 1, "the print job listed");
const href = await evaluate("document.querySelector('#jobs a') && document.querySelector('#jobs a').href");
const pdf = await evaluate(`fetch(${JSON.stringify(href)}).then(r => r.arrayBuffer()).then(b => Array.from(new Uint8Array(b)))`);
const pdfFile = join(work, "job.pdf");
writeFileSync(pdfFile, Buffer.from(pdf || []));
const pdfText = spawnSync("pdftotext", ["-layout", pdfFile, "-"]).stdout.toString();
check(/101\s+SMITH/.test(pdfText) && /Total,\s+customers:\s+1/.test(pdfText), "the downloaded PDF holds the report");
if (!/101\s+SMITH/.test(pdfText)) console.log(pdfText);
await screenshot("printed.png");

// A reload finds the same session and screen.
await go(base + "/");
await shows(24, "The report is printed.", "a reload finds the same screen");
check((await evaluate("document.querySelectorAll('#jobs a').length")) === 1, "the job list stays on the page");

// A WebSocket from another origin, with the session's cookie, is refused.
const cookies = (await page("Network.getCookies", { urls: [base] })).cookies;
const session = cookies.find((c) => c.name === "korvante_session");
check(session && session.httpOnly && session.sameSite === "Strict", "the cookie is HttpOnly and SameSite=Strict");
const status = await new Promise((resolve) => {
  const req = http.request({ host: "127.0.0.1", port, path: "/ws", headers: {
    Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13",
    "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==", Origin: "http://evil.example",
    Cookie: "korvante_session=" + (session ? session.value : "") } });
  req.on("upgrade", () => resolve(101));
  req.on("response", (res) => resolve(res.statusCode));
  req.on("error", () => resolve(0));
  req.end();
});
check(status === 403, "a WebSocket from another origin is refused (" + status + ")");
await finish();
