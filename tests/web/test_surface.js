// What the browser tests read of the page (window.osb), served beside dist/ by the test's own
// server and loaded by the page only with ?test: the emulated times of the picture and of the
// keys, the canvas's pixels, where the sound is, and the time from the start press to the first
// text.
// With ?test&samples=SECONDS the sound runs at the capture's 48 kHz and keeps the synthesizer's
// first SECONDS of samples (osb.samples, base64 of 16-bit little-endian), to be compared with the
// capture's WAV.
export function attach(page) {
  const samplesFor = Number(new URLSearchParams(location.search).get('samples') || 0);
  if (samplesFor > 0) {
    const Context = window.AudioContext;
    window.AudioContext = class extends Context {
      constructor(options) { super({ ...options, sampleRate: 48000 }); }
    };
  }
  const osb = (window.osb = { keys: [], pressed: -1, started: -1, firstText: -1 });
  // The press that starts the show (a key, a click or a tap on the start screen), seen before
  // the page's own handlers: the first text is timed from it, the sound's opening included.
  const press = () => { if (page.state === 'ready' && osb.pressed < 0) osb.pressed = performance.now(); };
  for (const type of ['keydown', 'pointerdown']) window.addEventListener(type, press, true);
  Object.defineProperty(osb, 'state', { get: () => page.state });
  Object.defineProperty(osb, 'ending', { get: () => page.ending });
  Object.defineProperty(osb, 'phase', { get: () => (page.M ? page.M._osb_phase() : -1) });
  Object.defineProperty(osb, 'options', { get: () => page.options });
  Object.defineProperty(osb, 'restarts', { get: () => page.restarts });
  Object.defineProperty(osb, 'powerOnUs', { get: () => page.powerOnUs });
  Object.defineProperty(osb, 'shownAt', { get: () => (page.M ? page.M._osb_shown_at() : -1) });
  Object.defineProperty(osb, 'audio', {
    get: () => (page.sound ? { ctx: page.sound.ctx, gain: page.sound.gain } : null),
  });
  osb.memory = () => (page.M ? page.M.HEAPU8.length : 0);  // the module's memory, in bytes
  osb.now = () => (page.M ? page.M._osb_now() : -1);
  page.onKey = (code, pressed, at) => osb.keys.push({ code, pressed, at });

  page.onStart = () => {
    osb.started = performance.now();
    if (osb.pressed < 0) osb.pressed = osb.started;  // ?autostart: no press
    // Where the sound is, about every 21 ms: the emulated time being heard, beside the
    // picture's (the synthesizer runs at the context's rate, sample n at n / rate).
    if (page.sound && samplesFor > 0) {
      page.sound.record(samplesFor * 48000, (r) => {
        const bytes = new Uint8Array(r.buffer);
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        osb.samples = btoa(text);
        osb.samplesLate = osb.lateWrites || 0;  // writes that came after their sample was made
      });
    }
    if (page.sound) {
      page.sound.watch(1024, (d) => {
        osb.heardUs = (d.pos * 1e6) / page.sound.sampleRate - page.sound.latency * 1e6;
        osb.heardAgainstPicture = osb.heardUs - osb.shownAt;
        osb.lateWrites = d.late;
        osb.audioRelocks = d.relocks;
      });
    }
  };
  // The first lit pixel on the canvas: the show's first text.
  page.picture.onDrawn = () => {
    if (osb.firstText >= 0) return;
    const M = page.M;
    const px = M.HEAPU8.subarray(M._osb_rgba(), M._osb_rgba() + M._osb_width() * M._osb_height() * 4);
    for (let i = 0; i < px.length; i += 4) {
      if (px[i] | px[i + 1] | px[i + 2]) { osb.firstText = performance.now() - osb.pressed; break; }
    }
  };

  // The canvas's pixels and the emulated time of the picture they show, read together.
  osb.snapshot = () => {
    const canvas = page.picture.canvas;
    const rgba = page.picture.ctx2d.getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
    return { at: osb.shownAt, width: canvas.width, height: canvas.height, rgba: btoa(text) };
  };

  // Columns one screen pixel wide, white and black in turn, on the whole view, the show's
  // pictures held off and the page's overlays hidden: what the scale makes of single pixels.
  osb.columns = () => {
    const p = page.picture;
    p.stopped = true;
    for (const id of ['start', 'controls']) document.getElementById(id).style.visibility = 'hidden';
    p.ctx2d.fillStyle = '#000';
    p.ctx2d.fillRect(0, 0, p.canvas.width, p.canvas.height);
    p.ctx2d.fillStyle = '#fff';
    for (let x = 0; x < p.canvas.width; x += 2) p.ctx2d.fillRect(x, 0, 1, p.canvas.height);
    p.copy(0, 0, p.canvas.width, p.canvas.height);
    const r = p.view.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height, ratio: devicePixelRatio,
             columns: p.canvas.width };
  };
  // The view's place and size in CSS pixels, and the window's.
  osb.layout = () => {
    const r = page.picture.view.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height,
             innerWidth, innerHeight, ratio: devicePixelRatio };
  };
}
