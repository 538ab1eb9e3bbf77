// The page's sound: an AudioContext with the worklet (sound_worklet.js) that plays the show's
// samples behind emulated time, a gain for muting, and the context suspended while the chip
// rests. It knows nothing of the page: it is handed samples with their place and told when the
// chip rests, the show pauses or it goes on.
export class Sound {
  static async open() {
    const ctx = new AudioContext({ latencyHint: 'interactive' });
    ctx.resume().catch(() => {});
    await ctx.audioWorklet.addModule(new URL('sound_worklet.js', import.meta.url));
    const node = new AudioWorkletNode(ctx, 'osb-sound', { numberOfInputs: 0, outputChannelCount: [1] });
    const gain = ctx.createGain();
    node.connect(gain).connect(ctx.destination);
    return new Sound(ctx, node, gain);
  }

  constructor(ctx, node, gain) {
    this.ctx = ctx;
    this.node = node;
    this.gain = gain;
    this.restTimer = 0;
    // Set while the browser refuses to play: no more asking it until the page's next gesture.
    this.held = false;
  }

  get sampleRate() { return this.ctx.sampleRate; }
  // Seconds between the worklet and the ear.
  get latency() { return this.ctx.outputLatency || this.ctx.baseLatency || 0; }

  // 16-bit samples, the first at sample `first` of the emulated time line, while the page's
  // clock is at sample `heard` of it.
  play(samples, first, heard) {
    clearTimeout(this.restTimer);
    if (this.ctx.state === 'suspended' && !document.hidden && !this.held) this.ctx.resume().catch(() => {});
    const f = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) f[i] = samples[i] / 32768;
    const latency = Math.round(this.latency * this.ctx.sampleRate);
    this.node.port.postMessage({ first, heard, latency, samples: f }, [f.buffer]);
  }

  // The chip rests: once the last samples have played, the sound stops costing anything.
  rest() {
    this.node.port.postMessage({ rest: true });
    this.restTimer = setTimeout(() => this.ctx.suspend().catch(() => {}), 500);
  }

  pause() { this.ctx.suspend().catch(() => {}); }
  // After a pause: locked again to the next samples' place.
  goOn() {
    this.node.port.postMessage({ relock: true });
    this.ctx.resume().catch(() => {});
  }
  close() { this.ctx.close().catch(() => {}); }

  get muted() { return this.gain.gain.value === 0; }
  set muted(on) { this.gain.gain.value = on ? 0 : 1; }

  // Where the sound is, every `frames` samples: `report({ pos, missing, relocks })`.
  watch(frames, report) {
    this.node.port.onmessage = (e) => report(e.data);
    this.node.port.postMessage({ reportEvery: frames });
  }
}
