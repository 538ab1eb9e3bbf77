// The page's picture: the emulated screen on a canvas at its own resolution, sized as large as
// its frame allows at 4:3, redrawn only in the rectangles the show changed. A refresh is asked
// for only while pictures wait to be shown: a page whose picture stands still costs no frames.
export class Picture {
  constructor(canvas, frame) {
    this.canvas = canvas;
    this.ctx2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
    this.M = null;
    this.drawing = false;
    this.stopped = false;
    this.onDrawn = null;  // after each refresh that changed the canvas
    // The canvas as large as its frame allows, always 4:3, in whole device pixels.
    const fit = () => {
      const width = Math.floor(Math.min(frame.clientWidth, (frame.clientHeight * 4) / 3));
      canvas.style.width = width + 'px';
      canvas.style.height = Math.floor((width * 3) / 4) + 'px';
    };
    new ResizeObserver(fit).observe(frame);
    fit();
  }

  // The show's module, whose pictures to show.
  attach(M) { this.M = M; }

  // A picture waits: the next display refresh shows it.
  wake() {
    if (this.drawing || this.stopped || !this.M) return;
    this.drawing = true;
    requestAnimationFrame(() => this.draw());
  }

  draw() {
    this.drawing = false;
    if (this.stopped) return;
    const M = this.M;
    const n = M._osb_frame();
    if (M._osb_pending()) this.wake();
    if (n === 0) return;
    const w = M._osb_width(), h = M._osb_height();
    if (this.canvas.width !== w || this.canvas.height !== h) { this.canvas.width = w; this.canvas.height = h; }
    const image = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, M._osb_rgba(), w * h * 4), w, h);
    const rects = M._osb_rects() >> 2;
    for (let i = 0; i < n; ++i) {
      const r = M.HEAP32.subarray(rects + 4 * i, rects + 4 * i + 4);
      this.ctx2d.putImageData(image, 0, 0, r[0], r[1], r[2] - r[0], r[3] - r[1]);  // x0 y0 x1 y1
    }
    if (this.onDrawn) this.onDrawn();
  }

  // The show is over: a black canvas, and no more refreshes.
  stop() {
    this.stopped = true;
    this.ctx2d.fillStyle = '#000';
    this.ctx2d.fillRect(0, 0, this.canvas.width, this.canvas.height);
  }
}
