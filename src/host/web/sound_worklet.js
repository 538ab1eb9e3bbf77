// The page's sound, on the audio thread: samples come with their place on the emulated time
// line and are played that far behind emulated time, locked when the sound starts and after a
// pause, silent where no sample came.
class OsbSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(1 << 17);
    this.from = 0; this.until = 0;     // the samples held: [from, until)
    this.pos = -1;                     // the next sample played; -1: not locked
    this.heard = 0; this.heardFrame = 0;
    this.missing = 0;                  // samples that came too late to play
    this.relocks = 0;
    this.reportEvery = 0; this.told = 0;  // where the sound is, told when asked for (a test)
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
      } else if (d.reportEvery) {
        this.reportEvery = d.reportEvery;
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
    if (this.reportEvery && currentFrame - this.told >= this.reportEvery) {
      this.told = currentFrame;
      this.port.postMessage({ pos: this.pos, missing: this.missing, relocks: this.relocks });
    }
    if (this.resting && this.pos >= this.until) this.pos = -1;
    return true;
  }
}
registerProcessor('osb-sound', OsbSound);
