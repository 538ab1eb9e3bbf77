// The page around the show (index.html): start screen, canvas, Web Audio, keys, touch, full
// screen, a hidden tab's pause. Under Node.js (the tests) none of it runs.
(function () {
  if (typeof document === 'undefined') return;

  const params = new URLSearchParams(location.search);
  const oplParam = params.get('opl');
  const withSound = oplParam !== 'off';
  const emulator = oplParam && oplParam !== 'off' ? oplParam : 'nuked';
  const canvas = document.getElementById('screen');
  const ctx2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const startBox = document.getElementById('start');
  const muteButton = document.getElementById('mute');
  if (!withSound) muteButton.hidden = true;
  if (matchMedia('(pointer: coarse)').matches || 'ontouchstart' in window) {
    document.body.classList.add('touch');
  }

  // The canvas as large as its frame allows, always 4:3, in whole device pixels.
  const frame = document.getElementById('frame');
  function fit() {
    const w = frame.clientWidth, h = frame.clientHeight;
    const width = Math.floor(Math.min(w, (h * 4) / 3));
    canvas.style.width = width + 'px';
    canvas.style.height = Math.floor((width * 3) / 4) + 'px';
  }
  new ResizeObserver(fit).observe(frame);
  fit();

  // What the tests read: the emulated times of the picture and the keys, the sound's node.
  const osb = (window.osb = { state: 'loading', keys: [], started: -1, firstText: -1 });
  Object.defineProperty(osb, 'shownAt', { get: () => (M ? M._osb_shown_at() : -1) });

  // ---------------------------------------------------------------- sound
  // The synthesizer runs in the show (on this thread) and hands its samples over with their
  // place on the emulated time line; the worklet plays them that far behind emulated time,
  // locked when the sound starts and after a pause, silent where no sample came.
  const workletCode = `
    class OsbSound extends AudioWorkletProcessor {
      constructor() {
        super();
        this.ring = new Float32Array(1 << 17);
        this.from = 0; this.until = 0;     // the samples held: [from, until)
        this.pos = -1;                     // the next sample played; -1: not locked
        this.heard = 0; this.heardFrame = 0;
        this.missing = 0; this.told = 0;   // samples that came too late to play, for the tests
        this.relocks = 0;
        this.port.onmessage = (e) => {
          const d = e.data;
          if (d.samples) {
            if (d.first !== this.until) this.from = d.first;
            const mask = this.ring.length - 1;
            for (let i = 0; i < d.samples.length; ++i) this.ring[(d.first + i) & mask] = d.samples[i];
            this.until = d.first + d.samples.length;
            this.from = Math.max(this.from, this.until - this.ring.length);
            this.heard = d.heard; this.heardFrame = currentFrame; this.resting = false;
            this.latency = d.latency;  // frames between the worklet and the ear
            this.fresh = true;
            // The sound keeps to the page's clock: an error that stays above 12 ms (under a
            // frame) is taken out at once, a rare jump rather than a drift.
            if (this.pos >= 0) {
              this.err = 0.9 * (this.err || 0) + 0.1 * (d.heard + d.latency - this.pos);
              if (Math.abs(this.err) > 0.012 * sampleRate) {
                this.pos += Math.round(this.err);
                this.err = 0;
                ++this.relocks;
              }
            }
          } else if (d.rest) {
            this.resting = true;
          } else if (d.relock) {
            this.pos = -1;       // locked again by the next samples' place, not an older one
            this.fresh = false;
            this.err = 0;
          }
        };
      }
      process(inputs, outputs) {
        const out = outputs[0][0];
        if (this.pos < 0) {
          if (!this.fresh || this.resting) { out.fill(0); return true; }
          this.pos = this.heard + (currentFrame - this.heardFrame) + this.latency;
        }
        const mask = this.ring.length - 1;
        for (let i = 0; i < out.length; ++i) {
          const p = this.pos + i;
          if (p >= this.from && p < this.until) out[i] = this.ring[p & mask];
          else { out[i] = 0; if (p >= this.until && !this.resting) ++this.missing; }
        }
        this.pos += out.length;
        // Where the sound is, now and then: the tests compare it with the picture's time.
        if (currentFrame - this.told >= 1024) {
          this.told = currentFrame;
          this.port.postMessage({ pos: this.pos, missing: this.missing, relocks: this.relocks });
        }
        if (this.resting && this.pos >= this.until) this.pos = -1;
        return true;
      }
    }
    registerProcessor('osb-sound', OsbSound);`;

  let audio = null;  // { ctx, node, gain }
  let restTimer = 0;
  async function openAudio() {
    const ctx = new AudioContext({ latencyHint: 'interactive' });
    ctx.resume().catch(() => {});
    const url = URL.createObjectURL(new Blob([workletCode], { type: 'text/javascript' }));
    await ctx.audioWorklet.addModule(url);
    URL.revokeObjectURL(url);
    const node = new AudioWorkletNode(ctx, 'osb-sound', { numberOfInputs: 0, outputChannelCount: [1] });
    const gain = ctx.createGain();
    node.connect(gain).connect(ctx.destination);
    node.port.onmessage = (e) => {
      // The emulated time being heard, beside the picture's (the synthesizer runs at the
      // context's rate, sample n at n / rate).
      osb.heardUs = (e.data.pos * 1e6) / ctx.sampleRate - (ctx.outputLatency || ctx.baseLatency || 0) * 1e6;
      osb.heardAgainstPicture = osb.heardUs - osb.shownAt;
      osb.missingSamples = e.data.missing;
      osb.audioRelocks = e.data.relocks;
    };
    audio = osb.audio = { ctx, node, gain };
  }

  // ---------------------------------------------------------------- the show
  let M = null;
  let ended = false, finished = false;
  const swallowed = new Set();  // keys whose release belongs to the start screen

  function cString(text) {
    const n = M.lengthBytesUTF8(text) + 1;
    const p = M._malloc(n);
    M.stringToUTF8(text, p, n);
    return p;
  }

  const loading = OsbAdvert({
    osbPicture() { wake(); },
    osbAudio(samples, first, heard) {
      if (!audio) return;
      clearTimeout(restTimer);
      if (audio.ctx.state === 'suspended' && !document.hidden) audio.ctx.resume().catch(() => {});
      const f = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; ++i) f[i] = samples[i] / 32768;
      const latency = Math.round((audio.ctx.outputLatency || audio.ctx.baseLatency || 0) * audio.ctx.sampleRate);
      audio.node.port.postMessage({ first, heard, latency, samples: f }, [f.buffer]);
    },
    osbAudioRest() {
      if (!audio) return;
      audio.node.port.postMessage({ rest: true });
      // The chip rests: once the last samples have played, the sound stops costing anything.
      restTimer = setTimeout(() => audio.ctx.suspend().catch(() => {}), 500);
    },
    osbEnded(code, how) {
      ended = true;
      wake();
      osb.state = 'ended';
      osb.ending = how;
    },
  });

  async function start() {
    if (osb.state !== 'ready') return;
    osb.state = 'starting';
    startBox.hidden = true;
    canvas.focus();
    if (withSound) {
      try { await openAudio(); } catch (e) { audio = null; }
    }
    M = await loading;
    osb.state = 'running';
    osb.started = performance.now();
    // Power-on at the local time of day in whole seconds, as a PC's BIOS takes it from the
    // real-time clock (and as a capture's --start gives it).
    const d = new Date();
    const timeOfDayUs = ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 1e6;
    osb.powerOnUs = timeOfDayUs;
    const name = cString(emulator);
    // Runs the show until its first wait; it goes on from the page's timers.
    M._osb_start(timeOfDayUs, audio ? audio.ctx.sampleRate : 0, name);
  }

  // ---------------------------------------------------------------- picture
  // A refresh is asked for only while pictures wait to be shown: a page whose picture stands
  // still costs no frames.
  let drawing = false;
  function wake() {
    if (drawing || finished) return;
    drawing = true;
    requestAnimationFrame(draw);
  }
  function draw() {
    drawing = false;
    if (finished) return;
    const n = M._osb_frame();
    if (M._osb_pending()) wake();
    if (n === 0) return;
    const w = M._osb_width(), h = M._osb_height();
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    const image = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, M._osb_rgba(), w * h * 4), w, h);
    const rects = M._osb_rects() >> 2;
    for (let i = 0; i < n; ++i) {
      const r = M.HEAP32.subarray(rects + 4 * i, rects + 4 * i + 4);
      ctx2d.putImageData(image, 0, 0, r[0], r[1], r[2], r[3]);
    }
    if (osb.firstText < 0) {
      // The first lit pixel on the canvas: the show's first text (a test reads the time).
      const px = M.HEAPU8.subarray(M._osb_rgba(), M._osb_rgba() + w * h * 4);
      for (let i = 0; i < px.length; i += 4) {
        if (px[i] | px[i + 1] | px[i + 2]) { osb.firstText = performance.now() - osb.started; break; }
      }
    }
  }

  // For the tests: the canvas's pixels and the emulated time of the picture they show, read
  // together.
  osb.snapshot = () => {
    const rgba = ctx2d.getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
    return { at: M ? M._osb_shown_at() : -1, width: canvas.width, height: canvas.height, rgba: btoa(text) };
  };
  osb.now = () => (M ? M._osb_now() : -1);

  function finish() {
    finished = true;
    osb.state = 'finished';
    ctx2d.fillStyle = '#000';
    ctx2d.fillRect(0, 0, canvas.width, canvas.height);
    document.getElementById('go').textContent = 'Start the show again';
    document.getElementById('or').hidden = true;
    startBox.hidden = false;
    if (audio) audio.ctx.close().catch(() => {});
  }

  // ---------------------------------------------------------------- keys and touch
  function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.getElementById('stage').requestFullscreen().catch(() => {});
  }
  // Keys left to the browser: its own reload, devtools and full screen, and shortcuts with
  // the system key. They still reach the emulated PC.
  const browserKeys = new Set(['F5', 'F11', 'F12']);

  function sendKey(code, key, pressed, e) {
    const bits = (e && e.shiftKey ? 1 : 0) | (e && e.ctrlKey ? 2 : 0) | (e && e.altKey ? 4 : 0) |
                 (e && e.getModifierState && e.getModifierState('AltGraph') ? 8 : 0) |
                 (e && e.getModifierState && e.getModifierState('CapsLock') ? 16 : 0);
    const c = cString(code), k = cString(key);
    const at = M._osb_key(c, k, pressed ? 1 : 0, bits);
    M._free(c); M._free(k);
    if (at >= 0) osb.keys.push({ code, pressed, at });
    return at >= 0;
  }

  window.addEventListener('keydown', (e) => {
    if (osb.state === 'ready' || osb.state === 'finished') {
      if (osb.state === 'finished') { location.reload(); return; }
      swallowed.add(e.code);
      e.preventDefault();
      start();
      return;
    }
    if (osb.state !== 'running' && osb.state !== 'ended') return;
    if (e.altKey && e.code === 'Enter') { e.preventDefault(); fullScreen(); return; }
    if (ended) { e.preventDefault(); if (!e.repeat) finish(); return; }
    if (sendKey(e.code, e.key, true, e) && !browserKeys.has(e.code) && !e.metaKey) e.preventDefault();
  });
  window.addEventListener('keyup', (e) => {
    if (swallowed.delete(e.code) || osb.state !== 'running') return;
    if (sendKey(e.code, e.key, false, e) && !browserKeys.has(e.code)) e.preventDefault();
  });

  document.getElementById('go').addEventListener('click', () => {
    if (osb.state === 'finished') location.reload(); else start();
  });
  document.getElementById('full').addEventListener('click', fullScreen);
  muteButton.addEventListener('click', () => {
    if (!audio) return;
    const muted = audio.gain.gain.value === 0;
    audio.gain.gain.value = muted ? 1 : 0;
    muteButton.textContent = muted ? 'Mute' : 'Sound on';
  });
  // A tap on the picture is a press of the space bar; the touch buttons are their keys.
  function tap(code, key) {
    if (osb.state === 'ended') { finish(); return; }
    if (osb.state !== 'running') return;
    sendKey(code, key, true, null);
    sendKey(code, key, false, null);
  }
  canvas.addEventListener('pointerdown', (e) => {
    if (osb.state === 'running' || osb.state === 'ended') { e.preventDefault(); tap('Space', ' '); }
  });
  for (const b of document.querySelectorAll('#touch button')) {
    b.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      if (osb.state === 'ready') { start(); return; }
      tap(b.dataset.code, b.dataset.code === 'Space' ? ' ' : '');
    });
  }

  // A hidden tab holds the show and its sound; a visible one takes up where they stopped.
  document.addEventListener('visibilitychange', () => {
    if (!M || osb.state !== 'running') return;
    if (document.hidden) {
      M._osb_suspend();
      if (audio) audio.ctx.suspend().catch(() => {});
    } else {
      M._osb_resume();
      if (audio) {
        audio.node.port.postMessage({ relock: true });
        audio.ctx.resume().catch(() => {});
      }
    }
  });

  loading.then(() => {
    osb.state = 'ready';
    if (params.has('autostart')) start();
    else startBox.hidden = false;
  });
})();
