// The page around the show (index.html): its options, the start screen, and the show's module
// tied to the picture (picture.js), the sound (sound.js) and the keys (keys.js); full screen,
// touch and a hidden tab's pause.
import OsbAdvert from './osb-advert.js';
import { Picture } from './picture.js';
import { Sound } from './sound.js';
import { isBrowserKey, sendKey } from './keys.js';

// The page's options, all from its address:
//   ?autostart   start at once      ?opl=off   no sound      ?opl=NAME   another emulator
//   ?embed       the picture alone, for a board's own page (its controls over the picture)
//   ?telnet=HOST:PORT   a "Call the board" link (or the page's osb-telnet setting)
//   ?test        the page's state for a test (test_surface.js, which only a test serves)
const params = new URLSearchParams(location.search);

// A board's telnet address, HOST:PORT, as a telnet:// link, or null: a host name, an IPv4
// address or a bracketed IPv6 one, and a port number, nothing else, since it becomes a link.
export function telnetLink(text) {
  const m = /^(?:((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)*[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)|\[([0-9a-f:.]+)\]):(\d{1,5})$/i
    .exec(text || '');
  if (!m || +m[3] < 1 || +m[3] > 65535 || (m[1] && m[1].length > 253)) return null;
  if (m[2]) {
    try { new URL(`http://[${m[2]}]/`); } catch (e) { return null; }
  }
  return `telnet://${m[1] || `[${m[2]}]`}:${+m[3]}`;
}
const telnetSetting = document.querySelector('meta[name="osb-telnet"]');
// ?opl= as --opl takes it, in any case; an unknown name is said on the page, and the default
// plays.
const kEmulators = ['nuked', 'mame', 'ken', 'woody'];
const opl = (params.get('opl') ?? '').toLowerCase();
const options = {
  oplUnknown: opl !== '' && opl !== 'off' && !kEmulators.includes(opl) ? params.get('opl') : null,
  telnet: telnetLink(params.get('telnet') ?? (telnetSetting ? telnetSetting.content : '')),
  sound: opl !== 'off',
  emulator: kEmulators.includes(opl) ? opl : kEmulators[0],
  autostart: params.has('autostart'),
  embed: params.has('embed'),
  test: params.has('test'),
};

if (options.sound) Sound.prepare();
const canvas = document.getElementById('screen');
const startBox = document.getElementById('start');
const muteButton = document.getElementById('mute');
if (!options.sound) muteButton.hidden = true;
if (options.oplUnknown !== null) {
  const notice = document.getElementById('notice');
  notice.textContent = `No emulator is called "${options.oplUnknown}" (${kEmulators.join(', ')} or off): ` +
    `${kEmulators[0]} plays`;
  notice.hidden = false;
}
if (options.embed) document.body.classList.add('embed');
if (matchMedia('(pointer: coarse)').matches || 'ontouchstart' in window) {
  document.body.classList.add('touch');
}
const picture = new Picture(canvas, document.getElementById('frame'));
const hint = document.getElementById('hint');
document.getElementById('with').textContent = options.sound ? 'with sound' : 'without sound';
// "or press any key" where there is a keyboard: a fine pointer, or a key once pressed.
const orKey = document.getElementById('or');
if (matchMedia('(pointer: fine)').matches) orKey.hidden = false;
window.addEventListener('keydown', () => { orKey.hidden = false; }, { once: true, capture: true });

if (options.telnet) {
  const call = document.getElementById('call');
  call.href = options.telnet;
  call.hidden = false;
}
// Share: the page's address to start at once, its other options kept (but a test's).
const share = document.getElementById('share');
{
  const kept = new URLSearchParams(location.search);
  kept.delete('autostart');
  kept.delete('test');
  const rest = kept.toString();
  share.href = location.origin + location.pathname + '?autostart' + (rest ? '&' + rest : '');
  share.hidden = false;
  share.addEventListener('click', (e) => {
    e.preventDefault();
    const said = () => { share.textContent = 'Address copied'; setTimeout(() => { share.textContent = 'Share'; }, 2000); };
    if (navigator.clipboard) navigator.clipboard.writeText(share.href).then(said, () => prompt('The show\'s address', share.href));
    else prompt('The show\'s address', share.href);
  });
}

// What the page is doing: 'loading', 'ready' (the start screen), 'starting', 'running',
// 'ended' (the final screen), 'finished'. A test reads it, and the rest, through `page`.
const page = {
  options, state: 'loading', M: null, sound: null, picture, powerOnUs: -1, ending: null,
  restarts: 0,  // shows started again in place
  soundRefused: false,  // the browser will not play it: said on the mute button
  onStart: null, onKey: null,  // a test's
};

const swallowed = new Set();  // keys whose release belongs to the start screen

const loading = OsbAdvert({
  osbPicture() { picture.wake(); },
  osbOplWrites(writes, heardUs) { if (page.sound) page.sound.writes(writes, heardUs); },
  osbEnded(code, how) {
    page.state = 'ended';
    page.ending = how;
    picture.wake();
  },
});

async function start() {
  if (page.state !== 'ready') return;
  page.restarts += page.M ? 1 : 0;
  page.state = 'starting';
  startBox.hidden = true;
  canvas.focus();
  if (options.sound) {
    try { page.sound = await Sound.open(options.emulator); } catch (e) { page.sound = null; }
  }
  muteButton.textContent = 'Mute';
  muteButton.disabled = false;
  if (page.sound) watchSound(page.sound);
  else if (options.sound) {
    muteButton.textContent = 'Sound is off: no audio device';
    muteButton.disabled = true;
  }
  // The show waits for the sound to play (but not for one the browser refuses), so that the
  // tune is heard from its first note.
  if (page.sound && !page.sound.held) await page.sound.rendering(2 * kSoundRefusedAfterMs);
  const M = (page.M = await loading);
  picture.attach(M);
  picture.restart();
  page.state = 'running';
  lastKeyAt = performance.now();
  awake();
  // Power-on at the local time of day in whole seconds, as a PC's BIOS takes it from the
  // real-time clock (and as a capture's --start gives it).
  const d = new Date();
  page.powerOnUs = ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 1e6;
  if (page.onStart) page.onStart();
  // Runs the show until its first wait; it goes on from the page's timers.
  if (page.sound) page.sound.onRest = (writes) => M._osb_sound_rests(writes);
  M._osb_start(page.powerOnUs, page.sound ? 1 : 0);
}

function finish() {
  page.state = 'finished';
  hint.hidden = true;
  goPressed = false;
  picture.stop();
  document.getElementById('go').textContent = 'Start the show again';
  startBox.hidden = false;
  if (page.sound) page.sound.close();
}

// Started again in place: the page and its module stay; the show starts from power-on.
function again() {
  if (page.state !== 'finished') return;
  page.state = 'ready';
  start();
}

function key(code, keyText, pressed, e) {
  if (pressed) { lastKeyAt = performance.now(); hint.hidden = true; }
  const at = sendKey(page.M, code, keyText, pressed, e);
  if (at >= 0 && page.onKey) page.onKey(code, pressed, at);
  return at >= 0;
}

function fullScreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else document.getElementById('stage').requestFullscreen().catch(() => {});
}

window.addEventListener('keydown', (e) => {
  if (page.state === 'ready' || page.state === 'finished') {
    swallowed.add(e.code);
    e.preventDefault();
    if (page.state === 'finished') again(); else start();
    return;
  }
  if (page.state !== 'running' && page.state !== 'ended') return;
  if (e.altKey && e.code === 'Enter') { e.preventDefault(); fullScreen(); return; }
  if (page.state === 'ended') { e.preventDefault(); if (!e.repeat) finish(); return; }
  if (key(e.code, e.key, true, e) && !isBrowserKey(e.code) && !e.metaKey) e.preventDefault();
});
window.addEventListener('keyup', (e) => {
  if (swallowed.delete(e.code) || page.state !== 'running') return;
  if (key(e.code, e.key, false, e) && !isBrowserKey(e.code)) e.preventDefault();
});

// The button answers a click that began on it (or a key's): the tap on the final screen that
// shows it is not also one on it.
let goPressed = false;
const go = document.getElementById('go');
go.addEventListener('pointerdown', () => { goPressed = true; });
go.addEventListener('click', (e) => {
  if (e.detail !== 0 && !goPressed) return;
  goPressed = false;
  if (page.state === 'finished') again(); else start();
});
document.getElementById('full').addEventListener('click', fullScreen);
// The browser may refuse the sound (no gesture before ?autostart's start, an audio device that
// will not open): the page says so once, where the mute button is, stops asking, and asks again
// on the next tap or key, which is a gesture.
const kSoundRefusedAfterMs = 1000;
function watchSound(sound) {
  page.soundRefused = false;
  // Without a gesture yet the browser will refuse: it is asked once, when the sound opens.
  sound.held = navigator.userActivation ? !navigator.userActivation.hasBeenActive : false;
  const plays = () => {
    if (sound.ctx.state !== 'running') return;
    sound.held = false;
    if (!page.soundRefused) return;
    page.soundRefused = false;
    muteButton.textContent = sound.muted ? 'Sound on' : 'Mute';
  };
  sound.ctx.addEventListener('statechange', plays);
  setTimeout(() => {
    if (page.sound !== sound || sound.ctx.state === 'running' || page.state !== 'running') return;
    if (page.M && page.M._osb_phase() !== 0) return;  // resting after the tune, not refused
    page.soundRefused = true;
    sound.held = true;
    muteButton.textContent = 'Sound is off: tap to try again';
    awake();
  }, kSoundRefusedAfterMs);
}
function askSoundAgain() {
  if (page.soundRefused && page.sound && !document.hidden) page.sound.ctx.resume().catch(() => {});
}
window.addEventListener('pointerdown', askSoundAgain, { capture: true });
window.addEventListener('keydown', askSoundAgain, { capture: true });

muteButton.addEventListener('click', () => {
  if (!page.sound || page.soundRefused) return;
  page.sound.muted = !page.sound.muted;
  muteButton.textContent = page.sound.muted ? 'Sound on' : 'Mute';
});
// A tap on the picture is a press of the space bar; the touch buttons are their keys.
function tap(code, keyText) {
  if (page.state === 'ended') { finish(); return; }
  if (page.state !== 'running') return;
  key(code, keyText, true, null);
  key(code, keyText, false, null);
}
canvas.addEventListener('pointerdown', (e) => {
  if (page.state === 'running' || page.state === 'ended') { e.preventDefault(); tap('Space', ' '); }
});
for (const b of document.querySelectorAll('#touch button')) {
  b.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    if (page.state === 'ready') { start(); return; }
    tap(b.dataset.code, b.dataset.code === 'Space' ? ' ' : '');
  });
}

// In the stars, 20 seconds without a key: a quiet line says how to go on, and the touch
// buttons by their labels. The show itself is unchanged.
const kHintAfterMs = 20000;
let lastKeyAt = 0, starsSince = -1;
const touchLabels = { Space: ['Space', 'Pause'], Enter: ['Enter', 'Star colour'], Escape: ['Esc', 'End'] };
setInterval(() => {
  const inStars = page.state === 'running' && page.M && page.M._osb_phase() === 1;
  if (!inStars) starsSince = -1;
  else if (starsSince < 0) starsSince = performance.now();
  for (const b of document.querySelectorAll('#touch button')) {
    b.textContent = touchLabels[b.dataset.code][inStars ? 1 : 0];
  }
  const since = Math.max(starsSince, lastKeyAt);
  hint.hidden = !inStars || performance.now() - since < kHintAfterMs;
}, 1000);

// The controls fade after a few seconds without input while the show runs, and come back on
// a touch, a mouse move or a key.
const kControlsFadeMs = 3000;
let idleTimer = 0;
function awake() {
  document.body.classList.remove('idle');
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    if (page.state === 'running' || page.state === 'ended') document.body.classList.add('idle');
  }, kControlsFadeMs);
}
for (const type of ['pointermove', 'pointerdown', 'keydown']) {
  window.addEventListener(type, awake, { capture: true, passive: true });
}

// A hidden tab holds the show and its sound; a visible one takes up where they stopped.
document.addEventListener('visibilitychange', () => {
  if (!page.M || page.state !== 'running') return;
  if (document.hidden) {
    page.M._osb_suspend();
    if (page.sound) page.sound.pause();
  } else {
    page.M._osb_resume();
    if (page.sound) page.sound.goOn();
  }
});

// Served by a test's server alone: elsewhere the import fails and the page runs as ever.
const surface = options.test
  ? import('./test_surface.js').then((t) => t.attach(page)).catch(() => {})
  : null;

// A browser that cannot run the show (no WebAssembly) is told so, rather than left black.
loading.catch((e) => {
  const needs = document.getElementById('needs');
  needs.textContent = `The show cannot run in this browser (${e}).`;
  needs.hidden = false;
  document.getElementById('stage').hidden = true;
});

Promise.all([loading, surface]).then(([M]) => {
  page.state = 'ready';
  // The start screen's still: the first layout, as the program draws it.
  if (!options.autostart) {
    const rgba = M._osb_still();
    const w = M._osb_still_width(), h = M._osb_still_height();
    if (rgba) picture.still(M.HEAPU8.subarray(rgba, rgba + w * h * 4), w, h);
  }
  if (options.autostart) start();
  else startBox.hidden = false;
});
