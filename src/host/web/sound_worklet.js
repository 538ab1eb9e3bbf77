// The page's sound, on the audio thread: the synthesizer (osb-synth.wasm, compiled on the page
// and handed over) is given the chip's register writes with their emulated times and renders
// each quantum as it is played. This is the sound's one clock: output sample n is the chip's
// sample n of the emulated time line, locked when the sound starts, after a rest and after a
// pause to the emulated time the page says is being heard, and kept to it after.
class OsbSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, emulator } = options.processorOptions;
    // A standalone module: what it imports of a system, told of a grown memory (its views are
    // checked as they are used) and never asked for anything else.
    const imports = {};
    for (const i of WebAssembly.Module.imports(module)) {
      if (i.kind !== 'function') continue;
      (imports[i.module] ||= {})[i.name] = i.name === 'emscripten_notify_memory_growth'
        ? () => {} : () => { throw new Error(`osb-synth: ${i.name}`); };
    }
    const s = (this.synth = new WebAssembly.Instance(module, imports).exports);
    if (s._initialize) s._initialize();
    const name = new Uint8Array(s.memory.buffer, s.osb_synth_name(), 32);
    for (let i = 0; i < Math.min(emulator.length, 31); ++i) name[i] = emulator.charCodeAt(i);
    this.open = s.osb_synth_open(sampleRate) !== 0;

    this.pos = -1;                     // the emulated sample played next; -1: not locked
    this.gap = 0;                      // silence before the synth's next sample (pos + gap)
    this.heard = 0; this.heardFrame = 0; this.latency = 0; this.fresh = false;
    this.err = 0;
    this.writes = 0;                   // writes given to the synth
    this.late = 0;                     // writes that came after their sample had played
    this.relocks = 0;
    this.restTold = true;
    this.reportEvery = 0; this.told = 0;  // where the sound is, told when asked for (a test)
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(d) {
    if (d.writes) {
      const w = d.writes;
      const played = this.open ? this.synth.osb_synth_position() : 0;
      for (let i = 0; i < w.length; i += 2) {
        if (Math.floor((w[i] * sampleRate) / 1e6) < played) ++this.late;
        if (this.open) this.synth.osb_synth_write(w[i], w[i + 1] >> 8, w[i + 1] & 255);
      }
      this.writes += w.length / 2;
      this.restTold = false;
      if (!this.open) this.rested();  // no chip: never sounding
      this.heard = Math.floor((d.heardUs * sampleRate) / 1e6);
      this.heardFrame = currentFrame;
      this.latency = d.latency;       // frames between the worklet and the ear
      this.fresh = true;
      // The sound keeps to the page's clock: an error that stays above 12 ms (under a frame)
      // is taken out at once, a rare jump rather than a drift.
      if (this.pos >= 0) {
        this.err = 0.9 * this.err + 0.1 * (this.heard + this.latency - this.pos);
        if (Math.abs(this.err) > 0.012 * sampleRate) {
          this.lock(this.pos + Math.round(this.err));
          this.err = 0;
          ++this.relocks;
        }
      }
    } else if (d.relock) {
      this.pos = -1;       // locked again by the next writes' clock, not an older one
      this.fresh = false;
      this.err = 0;
    } else if (d.reportEvery) {
      this.reportEvery = d.reportEvery;
    } else if (d.record) {
      this.record = new Int16Array(d.record);
    }
  }

  // Output sample `pos` is emulated sample `pos` from now on: a resting chip moves there; a
  // sounding one behind it runs through the samples between unheard, so that it goes on in the
  // state the chip has there (a skip of more than half a second is a jump), and one ahead of it
  // is waited for in silence.
  lock(pos) {
    this.pos = pos;
    this.gap = 0;
    const s = this.synth;
    const next = s.osb_synth_position();
    if (s.osb_synth_idle() || pos > next + sampleRate / 2) {
      s.osb_synth_move_to(pos);
    } else if (pos > next) {
      const from = s.osb_synth_render(pos - next) >> 1;
      if (this.record) this.keep(new Int16Array(s.memory.buffer).subarray(from, from + pos - next));
    } else {
      this.gap = next - pos;
    }
  }

  // The synth's samples by their place, for a test: told once the first record.length are in.
  keep(samples) {
    const at = this.synth.osb_synth_position() - samples.length;
    const r = this.record;
    if (at < r.length) r.set(samples.subarray(0, Math.min(samples.length, r.length - at)), at);
    if (at + samples.length >= r.length) {
      this.port.postMessage({ recorded: r }, [r.buffer]);
      this.record = null;
    }
  }

  rested() {
    this.restTold = true;
    this.port.postMessage({ rest: this.writes });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.pos < 0) {
      if (!this.fresh || !this.open) { out.fill(0); return true; }
      this.lock(this.heard + (currentFrame - this.heardFrame) + this.latency);
    }
    const quiet = Math.min(this.gap, out.length);
    out.fill(0, 0, quiet);
    this.gap -= quiet;
    if (quiet < out.length) {
      const n = out.length - quiet;
      const s = this.synth;
      const from = s.osb_synth_render(n) >> 1;
      if (!this.heap || this.heap.buffer !== s.memory.buffer) this.heap = new Int16Array(s.memory.buffer);
      const heap = this.heap;
      for (let i = 0; i < n; ++i) out[quiet + i] = heap[from + i] / 32768;
      if (this.record) this.keep(heap.subarray(from, from + n));
    }
    this.pos += out.length;
    if (this.reportEvery && currentFrame - this.told >= this.reportEvery) {
      this.told = currentFrame;
      this.port.postMessage({ pos: this.pos, late: this.late, relocks: this.relocks });
    }
    // Resting: the page may stop the audio; the next writes lock the sound again.
    if (!this.restTold && this.synth.osb_synth_idle()) {
      this.rested();
      this.pos = -1;
      this.fresh = false;
    }
    return true;
  }
}
registerProcessor('osb-sound', OsbSound);
