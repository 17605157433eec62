// The page of korvante-web: draws the 80x25 PC screen from the cells the run-time sends,
// sends the keys as PC keys (ASCII code and scan code) and pastes as text, and lists the
// session's print jobs. The messages are those of docs/web-protocol.md, one frame body
// (type and payload, without the length) a WebSocket message.
"use strict";

const ROWS = 25, COLUMNS = 80;
// Code page 437 as the PC shows it.
const GLYPHS = " \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\u2302\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4\u00C5\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7\u0192\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB\u00BB\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B\u2510\u2514\u2534\u252C\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C\u2567\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590\u2580\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E\u03C6\u03B5\u2229\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0\u00A0";
const BYTE_OF = new Map();
for (let i = 0x20; i < 256; i++) if (!BYTE_OF.has(GLYPHS[i])) BYTE_OF.set(GLYPHS[i], i);
// The CGA palette, by attribute nibble.
const PALETTE = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500",
  "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"];
const T = { Hello: 0x01, Screen: 0x02, Bell: 0x03, Key: 0x10, Paste: 0x11, Refresh: 0x12 };

const screen = { chars: new Uint8Array(ROWS * COLUMNS).fill(0x20),
  attrs: new Uint8Array(ROWS * COLUMNS).fill(0x07), row: 0, column: 0, shape: 1, mono: false };

// --- Drawing -----------------------------------------------------------------------------

const canvas = document.getElementById("screen");
const g = canvas.getContext("2d");
let cellW = 9, cellH = 16, blinkOn = true;

function fit() {
  const main = canvas.parentElement;
  const scale = Math.max(0.5, Math.min(main.clientWidth / (COLUMNS * 9), main.clientHeight / (ROWS * 16)));
  const ratio = window.devicePixelRatio || 1;
  cellW = Math.max(4, Math.floor(9 * scale * ratio));
  cellH = Math.max(8, Math.floor(16 * scale * ratio));
  canvas.width = cellW * COLUMNS;
  canvas.height = cellH * ROWS;
  canvas.style.width = (canvas.width / ratio) + "px";
  canvas.style.height = (canvas.height / ratio) + "px";
  drawAll();
}

function colours(attr) {
  if (screen.mono) {
    const reverse = (attr & 0x77) === 0x70;
    const fg = reverse ? 0 : (attr & 0x07) === 0 ? 0 : (attr & 0x08) ? 15 : 7;
    return { fg: PALETTE[fg], bg: PALETTE[reverse ? 7 : 0], underline: (attr & 0x07) === 1 };
  }
  return { fg: PALETTE[attr & 0x0f], bg: PALETTE[(attr >> 4) & 0x07], underline: false };
}

function drawCell(i) {
  const x = (i % COLUMNS) * cellW, y = Math.floor(i / COLUMNS) * cellH;
  const attr = screen.attrs[i], c = colours(attr);
  g.fillStyle = c.bg;
  g.fillRect(x, y, cellW, cellH);
  const ch = screen.chars[i];
  const hidden = (attr & 0x80) && !blinkOn;
  if (!hidden && ch !== 0x20 && ch !== 0 && ch !== 0xff) {
    g.fillStyle = c.fg;
    if (ch === 0xdb || (ch >= 0xdc && ch <= 0xdf)) {
      // The blocks fill their part of the cell exactly.
      const parts = { 0xdb: [0, 0, 1, 1], 0xdc: [0, 0.5, 1, 0.5], 0xdd: [0, 0, 0.5, 1],
        0xde: [0.5, 0, 0.5, 1], 0xdf: [0, 0, 1, 0.5] }[ch];
      g.fillRect(x + parts[0] * cellW, y + parts[1] * cellH, parts[2] * cellW, parts[3] * cellH);
    } else if (ch >= 0xb3 && ch <= 0xda) {
      drawBox(ch, x, y);
    } else {
      g.fillText(GLYPHS[ch], x + cellW / 2, y + cellH / 2);
    }
  }
  if (c.underline && !hidden) g.fillRect(x, y + cellH - Math.max(1, cellH / 16), cellW, Math.max(1, cellH / 16));
  if (i === screen.row * COLUMNS + screen.column && screen.shape !== 0 && blinkOn) {
    g.fillStyle = c.fg;
    const h = screen.shape === 2 ? cellH : Math.max(2, Math.round(cellH / 8));
    g.fillRect(x, y + cellH - h, cellW, h);
  }
}

// The line-drawing characters, drawn as lines so that they join across cells: for each,
// its arms up, right, down and left, 1 single, 2 double.
const BOX = {
  0xb3: "1010", 0xb4: "1011", 0xb5: "1012", 0xb6: "2021", 0xb7: "0021", 0xb8: "0012",
  0xb9: "2022", 0xba: "2020", 0xbb: "0022", 0xbc: "2002", 0xbd: "2001", 0xbe: "1002",
  0xbf: "0011", 0xc0: "1100", 0xc1: "1101", 0xc2: "0111", 0xc3: "1110", 0xc4: "0101",
  0xc5: "1111", 0xc6: "1210", 0xc7: "2120", 0xc8: "2200", 0xc9: "0220", 0xca: "2202",
  0xcb: "0222", 0xcc: "2220", 0xcd: "0202", 0xce: "2222", 0xcf: "1202", 0xd0: "2101",
  0xd1: "0212", 0xd2: "0121", 0xd3: "2100", 0xd4: "1200", 0xd5: "0210", 0xd6: "0120",
  0xd7: "2121", 0xd8: "1212", 0xd9: "1001", 0xda: "0110" };

function drawBox(ch, x, y) {
  const arms = BOX[ch];
  if (!arms) return;
  const t = Math.max(1, Math.round(cellH / 16));
  const cx = x + Math.floor(cellW / 2), cy = y + Math.floor(cellH / 2);
  const gap = Math.max(2, Math.round(cellW / 4));
  const up = +arms[0], right = +arms[1], down = +arms[2], left = +arms[3];
  const vertical = (kind, from, to) => {
    if (kind === 1) g.fillRect(cx - t / 2, from, t, to - from);
    if (kind === 2) { g.fillRect(cx - gap / 2 - t / 2, from, t, to - from); g.fillRect(cx + gap / 2 - t / 2, from, t, to - from); }
  };
  const horizontal = (kind, from, to) => {
    if (kind === 1) g.fillRect(from, cy - t / 2, to - from, t);
    if (kind === 2) { g.fillRect(from, cy - gap / 2 - t / 2, to - from, t); g.fillRect(from, cy + gap / 2 - t / 2, to - from, t); }
  };
  // Each arm runs from its edge of the cell past the middle, far enough to meet the lines
  // across it, so that lines join within the cell and with the next one.
  const acrossV = (left === 2 || right === 2) ? gap / 2 + t / 2 : t / 2;
  const acrossH = (up === 2 || down === 2) ? gap / 2 + t / 2 : t / 2;
  vertical(up, y, cy + acrossV);
  vertical(down, cy - acrossV, y + cellH);
  horizontal(left, x, cx + acrossH);
  horizontal(right, cx - acrossH, x + cellW);
}

function drawAll() {
  g.font = Math.round(cellH * 0.85) + "px 'DejaVu Sans Mono', 'Liberation Mono', monospace";
  g.textAlign = "center";
  g.textBaseline = "middle";
  for (let i = 0; i < ROWS * COLUMNS; i++) drawCell(i);
}

setInterval(() => {
  blinkOn = !blinkOn;
  for (let i = 0; i < ROWS * COLUMNS; i++)
    if ((screen.attrs[i] & 0x80) || i === screen.row * COLUMNS + screen.column) drawCell(i);
}, 400);

function applyScreen(bytes) {
  if (bytes.length < 6) return;
  const oldCursor = screen.row * COLUMNS + screen.column;
  screen.mono = (bytes[0] & 1) !== 0;
  screen.row = bytes[1];
  screen.column = bytes[2];
  screen.shape = bytes[5];
  let at = 6;
  while (at + 4 <= bytes.length) {
    const first = bytes[at] | (bytes[at + 1] << 8), count = bytes[at + 2] | (bytes[at + 3] << 8);
    at += 4;
    for (let j = 0; j < count && first + j < ROWS * COLUMNS && at + 1 < bytes.length + 1; j++, at += 2) {
      screen.chars[first + j] = bytes[at];
      screen.attrs[first + j] = bytes[at + 1];
      drawCell(first + j);
    }
  }
  if (oldCursor < ROWS * COLUMNS) drawCell(oldCursor);
  const cursor = screen.row * COLUMNS + screen.column;
  if (cursor < ROWS * COLUMNS) { blinkOn = true; drawCell(cursor); }
  canvas.dataset.text = screenText();
}

// The screen as text, a line a row, for tests and for the clipboard.
function screenText() {
  const lines = [];
  for (let r = 0; r < ROWS; r++) {
    let line = "";
    for (let c = 0; c < COLUMNS; c++) line += GLYPHS[screen.chars[r * COLUMNS + c]];
    lines.push(line.replace(/\s+$/, ""));
  }
  return lines.join("\n");
}

// --- Keys ------------------------------------------------------------------------------

// Scan codes of the keys by KeyboardEvent.code.
const SCAN = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
  Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c,
  Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
  KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a,
  BracketRight: 0x1b, Enter: 0x1c, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22,
  KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29,
  Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d, KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30, KeyN: 0x31,
  KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35, NumpadMultiply: 0x37, Space: 0x39,
  Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4a, Numpad4: 0x4b,
  Numpad5: 0x4c, Numpad6: 0x4d, NumpadAdd: 0x4e, Numpad1: 0x4f, Numpad2: 0x50, Numpad3: 0x51,
  Numpad0: 0x52, NumpadDecimal: 0x53, NumpadEnter: 0x1c, NumpadDivide: 0x35, IntlBackslash: 0x56,
};
// The keys that type no character: scan codes plain, with Shift, Ctrl and Alt.
const EXTENDED = {
  Home: [0x47, 0x47, 0x77, 0x97], ArrowUp: [0x48, 0x48, 0x8d, 0x98], PageUp: [0x49, 0x49, 0x84, 0x99],
  ArrowLeft: [0x4b, 0x4b, 0x73, 0x9b], ArrowRight: [0x4d, 0x4d, 0x74, 0x9d], End: [0x4f, 0x4f, 0x75, 0x9f],
  ArrowDown: [0x50, 0x50, 0x91, 0xa0], PageDown: [0x51, 0x51, 0x76, 0xa1], Insert: [0x52, 0x52, 0x92, 0xa2],
  Delete: [0x53, 0x53, 0x93, 0xa3], F11: [0x85, 0x87, 0x89, 0x8b], F12: [0x86, 0x88, 0x8a, 0x8c],
};
for (let n = 1; n <= 10; n++) EXTENDED["F" + n] = [0x3a + n, 0x53 + n, 0x5d + n, 0x67 + n];
// The keypad's keys without NumLock are the cursor keys.
const KEYPAD_CURSOR = { Numpad7: "Home", Numpad8: "ArrowUp", Numpad9: "PageUp", Numpad4: "ArrowLeft",
  Numpad6: "ArrowRight", Numpad1: "End", Numpad2: "ArrowDown", Numpad3: "PageDown", Numpad0: "Insert",
  NumpadDecimal: "Delete" };

function modifierIndex(e) { return e.altKey ? 3 : e.ctrlKey ? 2 : e.shiftKey ? 1 : 0; }

// The PC key for a browser key, as [ASCII, scan]; null for one the page leaves alone.
function pcKey(e) {
  let code = e.code;
  const numLock = e.getModifierState && e.getModifierState("NumLock");
  if (KEYPAD_CURSOR[code] && !numLock) code = KEYPAD_CURSOR[code];
  if (code === "Numpad5" && !numLock) return [0x00, 0x4c];
  if (EXTENDED[code]) return [0x00, EXTENDED[code][modifierIndex(e)]];
  const scan = SCAN[code];
  if (scan === undefined) return null;
  if (code === "NumpadDecimal") return [0xcb, 0x53];  // the country's decimal separator
  if (code === "Enter" || code === "NumpadEnter") return [e.ctrlKey ? 0x0a : 0x0d, 0x1c];
  if (code === "Escape") return [0x1b, 0x01];
  if (code === "Backspace") return [e.ctrlKey ? 0x7f : 0x08, 0x0e];
  if (code === "Tab") return e.shiftKey ? [0x00, 0x0f] : [0x09, 0x0f];
  if (e.altKey) {
    if (code.startsWith("Key") || code.startsWith("Digit")) {
      if (code.startsWith("Digit")) return [0x00, 0x78 + ((+code[5] + 9) % 10)];
      return [0x00, scan];
    }
    if (code === "Minus") return [0x00, 0x82];
    if (code === "Equal") return [0x00, 0x83];
    return null;
  }
  if (e.ctrlKey) {
    if (code.startsWith("Key")) return [code.charCodeAt(3) - 0x40, scan];
    return null;
  }
  if (e.key.length !== 1) return null;
  const byte = BYTE_OF.get(e.key);
  if (byte === undefined) return null;
  return [byte, byte < 0x80 ? scan : 0x00];
}

// --- The connection --------------------------------------------------------------------

let socket = null;
const state = document.getElementById("state");
const jobs = document.getElementById("jobs");

function send(type, payload) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  const body = new Uint8Array(1 + payload.length);
  body[0] = type;
  body.set(payload, 1);
  socket.send(body);
}

function addJob(n) {
  if (document.getElementById("job-" + n)) return;
  const item = document.createElement("li");
  item.id = "job-" + n;
  const link = document.createElement("a");
  link.href = "/jobs/" + n + ".pdf";
  link.download = "print-job-" + n + ".pdf";
  link.textContent = "Print job " + n + " (PDF)";
  item.appendChild(link);
  jobs.appendChild(item);
}

function connect() {
  socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
  socket.binaryType = "arraybuffer";
  socket.onopen = () => { state.textContent = "Connected."; document.body.dataset.state = "open"; };
  socket.onmessage = (m) => {
    if (typeof m.data === "string") {
      const note = JSON.parse(m.data);
      if (note.job) addJob(note.job);
      if (note.ended) { state.textContent = "The session has ended. Reload the page to start again."; document.body.dataset.state = "ended"; }
      if (note.error) state.textContent = "The session could not start: " + note.error + ".";
      return;
    }
    const bytes = new Uint8Array(m.data);
    if (bytes[0] === T.Screen) applyScreen(bytes.subarray(1));
    else if (bytes[0] === T.Bell) flash();
  };
  socket.onclose = () => {
    if (document.body.dataset.state !== "ended") {
      state.textContent = "The connection is closed. Reload the page to reconnect.";
      document.body.dataset.state = "closed";
    }
  };
}

function flash() {
  canvas.style.outline = "2px solid #ffff55";
  setTimeout(() => { canvas.style.outline = ""; }, 120);
}

document.addEventListener("keydown", (e) => {
  if (e.target instanceof HTMLButtonElement) return;
  // Ctrl-V (and Shift-Insert) are the browser's paste, which arrives below.
  if ((e.ctrlKey && e.code === "KeyV") || (e.shiftKey && e.code === "Insert")) return;
  const key = pcKey(e);
  if (!key) return;
  e.preventDefault();
  send(T.Key, key);
});

document.addEventListener("paste", (e) => {
  const text = e.clipboardData ? e.clipboardData.getData("text/plain") : "";
  if (!text) return;
  e.preventDefault();
  send(T.Paste, new TextEncoder().encode(text));
});

window.addEventListener("resize", fit);
fit();
canvas.focus();
connect();
