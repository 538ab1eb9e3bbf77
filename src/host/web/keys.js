// The browser's keys to the show: each KeyboardEvent handed over as it is (its code, its key
// and its modifier states); the module turns it into a PC key.
const browserKeys = new Set(['F5', 'F11', 'F12']);

// Keys left to the browser once they have reached the emulated PC: its own reload, devtools
// and full screen (and, on a press, shortcuts with the system key).
export function isBrowserKey(code) { return browserKeys.has(code); }

export function cString(M, text) {
  const n = M.lengthBytesUTF8(text) + 1;
  const p = M._malloc(n);
  M.stringToUTF8(text, p, n);
  return p;
}

// Sends a key to the show; `e` the KeyboardEvent, or null for a button's. Returns the
// emulated time it is delivered at, or -1 when the show has no use for it.
export function sendKey(M, code, key, pressed, e) {
  const state = (name) => (e && e.getModifierState ? e.getModifierState(name) : false);
  const c = cString(M, code), k = cString(M, key);
  const at = M._osb_key(c, k, pressed ? 1 : 0, e && e.shiftKey ? 1 : 0, e && e.ctrlKey ? 1 : 0,
                        e && e.altKey ? 1 : 0, state('AltGraph') ? 1 : 0, state('CapsLock') ? 1 : 0);
  M._free(c); M._free(k);
  return at;
}
