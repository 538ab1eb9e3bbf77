// The page's sound: an AudioContext with the worklet (sound_worklet.js) that runs the
// synthesizer on the audio thread, a gain for muting, and the context suspended while the chip
// rests. It knows nothing of the page: it is handed the chip's writes with the emulated time
// being heard, and told when the show pauses or goes on; it says when the chip rests.
//
// The worklet and the synthesizer are inside the page's script (the page is one file, bundled),
// and the worklet goes to the audio thread as a data: address: an opaque origin (a sandboxed
// frame, a page opened from disk) may load that, where a fetch or a blob: address is refused.
import synthWasm from './osb-synth.wasm';
import workletSource from './sound_worklet.txt';

const workletUrl = `data:text/javascript,${encodeURIComponent(workletSource)}`;
let synthModule = null;

export class Sound {
  // Compiles the synthesizer ahead of open(), which would otherwise wait for it after the
  // start key.
  static prepare() {
    if (!synthModule) {
      synthModule = WebAssembly.compile(synthWasm);
      synthModule.catch(() => { synthModule = null; });  // open() tries again
    }
    return synthModule;
  }

  // `emulator`: the synthesizer's emulator (OplSynth's names).
  static async open(emulator) {
    const ctx = new AudioContext({ latencyHint: 'interactive' });
    ctx.resume().catch(() => {});
    const [module] = await Promise.all([
      Sound.prepare(),
      ctx.audioWorklet.addModule(workletUrl),
    ]);
    const node = new AudioWorkletNode(ctx, 'osb-sound', {
      numberOfInputs: 0, outputChannelCount: [1], processorOptions: { module, emulator },
    });
    const gain = ctx.createGain();
    node.connect(gain).connect(ctx.destination);
    return new Sound(ctx, node, gain);
  }

  constructor(ctx, node, gain) {
    this.ctx = ctx;
    this.node = node;
    this.gain = gain;
    this.restTimer = 0;
    this.onRest = null;  // (writes): the chip rests, having been given that many writes
    this.report = null;
    this.node.port.onmessage = (e) => {
      if (e.data.recorded) { if (this.recorded) this.recorded(e.data.recorded); return; }
      if (e.data.rest === undefined) { if (this.report) this.report(e.data); return; }
      // Once the last samples have played, the sound stops costing anything.
      clearTimeout(this.restTimer);
      this.restTimer = setTimeout(() => this.ctx.suspend().catch(() => {}), 500);
      if (this.onRest) this.onRest(e.data.rest);
    };
    // Set while the browser refuses to play: no more asking it until the page's next gesture.
    this.held = false;
  }

  get sampleRate() { return this.ctx.sampleRate; }
  // Seconds between the worklet and the ear.
  get latency() { return this.ctx.outputLatency || this.ctx.baseLatency || 0; }

  // The chip's writes as (emulated µs, reg << 8 | value) pairs, while emulated time `heardUs`
  // is the one to be heard.
  writes(writes, heardUs) {
    clearTimeout(this.restTimer);
    if (this.ctx.state === 'suspended' && !document.hidden && !this.held) this.ctx.resume().catch(() => {});
    const w = writes.slice();
    const latency = Math.round(this.latency * this.ctx.sampleRate);
    this.node.port.postMessage({ writes: w, heardUs, latency }, [w.buffer]);
  }

  // Resolves once the context renders steadily, at the pace of the page's clock, or after
  // `timeoutMs`. A context may say it runs and then stand for most of a second while a sound
  // server opens its stream (Chromium), or render a burst ahead to fill the server's buffer
  // (WebKit): a show started before then is locked to a clock that then jumps away from it, and
  // its first notes are jumped over or come late.
  rendering(timeoutMs) {
    const start = performance.now();
    const seen = [];  // [page ms, context s], one every 20 ms
    return new Promise((resolve) => {
      const look = () => {
        const now = performance.now();
        seen.push([now, this.ctx.currentTime]);
        const from = seen.findLast(([t]) => t <= now - 120);
        if (from) {
          const pace = (this.ctx.currentTime - from[1]) * 1000 / (now - from[0]);
          if (pace > 0.8 && pace < 1.25) { resolve(); return; }
        }
        if (now - start >= timeoutMs) resolve();
        else setTimeout(look, 20);
      };
      look();
    });
  }

  pause() { this.ctx.suspend().catch(() => {}); }
  // After a pause: locked again to the next writes' clock.
  goOn() {
    this.node.port.postMessage({ relock: true });
    this.ctx.resume().catch(() => {});
  }
  close() { this.ctx.close().catch(() => {}); }

  get muted() { return this.gain.gain.value === 0; }
  set muted(on) { this.gain.gain.value = on ? 0 : 1; }

  // The synthesizer's first `count` samples, by their place on the emulated time line (a
  // test's): `done(Int16Array)` once they are made.
  record(count, done) {
    this.recorded = done;
    this.node.port.postMessage({ record: count });
  }

  // Where the sound is, every `frames` samples: `report({ pos, late, relocks })`.
  watch(frames, report) {
    this.report = report;
    this.node.port.postMessage({ reportEvery: frames });
  }
}
