// The page's picture: the emulated screen kept at its own resolution on a canvas of its own
// (`canvas`, never shown, redrawn only in the rectangles the show changed), and shown on the
// page's canvas (`view`) as large as its frame allows at 4:3, sharp at any size.
//
// Sharp at any size, as the window and the video scale: each screen pixel becomes a whole block
// of device pixels (on a canvas of blocks, copied without smoothing), and a linear scale takes
// the blocks the rest of the way to the view, which has a pixel for each device pixel, so only
// a device pixel that straddles two screen pixels is blended. At a whole multiple that is plain
// pixel doubling. The linear step is the canvas's own (the same in every engine; a canvas
// scaled by CSS is not smoothed alike everywhere).
//
// A refresh is asked for only while pictures wait to be shown: a page whose picture stands
// still costs no frames.
export class Picture {
  constructor(view, frame) {
    this.view = view;
    this.frame = frame;
    this.canvas = document.createElement('canvas');
    this.canvas.width = view.width;
    this.canvas.height = view.height;
    this.ctx2d = this.canvas.getContext('2d', { alpha: false });
    this.blocks = document.createElement('canvas');
    this.blocksCtx = this.blocks.getContext('2d', { alpha: false });
    this.viewCtx = view.getContext('2d', { alpha: false, desynchronized: true });
    this.M = null;
    this.drawing = false;
    this.stopped = false;
    this.scaleX = 1;
    this.scaleY = 1;
    this.onDrawn = null;  // after each refresh that changed the canvas
    this.fit = this.fit.bind(this);
    new ResizeObserver(this.fit).observe(frame);
    // A new device pixel ratio (a zoom, another monitor) is no resize of the frame.
    this.watchRatio();
    this.fit();
  }

  watchRatio() {
    const q = matchMedia(`(resolution: ${devicePixelRatio}dppx)`);
    q.addEventListener('change', () => { this.fit(); this.watchRatio(); }, { once: true });
  }

  // The view as large as its frame allows, 4:3, placed and sized in whole device pixels.
  fit() {
    const ratio = devicePixelRatio || 1;
    const frameW = Math.floor(this.frame.clientWidth * ratio);
    const frameH = Math.floor(this.frame.clientHeight * ratio);
    const w = Math.max(0, Math.min(frameW, Math.floor((frameH * 4) / 3)));
    const h = Math.floor((w * 3) / 4);
    const style = this.view.style;
    style.width = w / ratio + 'px';
    style.height = h / ratio + 'px';
    style.left = Math.floor((frameW - w) / 2) / ratio + 'px';
    style.top = Math.floor((frameH - h) / 2) / ratio + 'px';
    const resized = this.view.width !== w || this.view.height !== h;
    if (resized) { this.view.width = w; this.view.height = h; }
    this.prescale(resized);
  }

  // The whole-number pre-scale for the view's size in device pixels (at least 1: a frame
  // smaller than the screen is scaled down linearly alone).
  prescale(force = false) {
    const sx = Math.max(1, Math.floor(this.view.width / this.canvas.width));
    const sy = Math.max(1, Math.floor(this.view.height / this.canvas.height));
    const w = this.canvas.width * sx, h = this.canvas.height * sy;
    if (!force && this.blocks.width === w && this.blocks.height === h) return;
    this.scaleX = sx;
    this.scaleY = sy;
    this.blocks.width = w;
    this.blocks.height = h;
    this.copy(0, 0, this.canvas.width, this.canvas.height);
  }

  // A rectangle of the screen copied to the view: each pixel a whole block, then the linear
  // step. Only the view's pixels the rectangle touches are redrawn, from the blocks around it
  // too, so that they blend as a whole redraw would.
  copy(x, y, w, h) {
    if (w <= 0 || h <= 0 || !this.view.width || !this.view.height) return;
    const sx = this.scaleX, sy = this.scaleY, b = this.blocksCtx, v = this.viewCtx;
    b.imageSmoothingEnabled = false;
    b.drawImage(this.canvas, x, y, w, h, x * sx, y * sy, w * sx, h * sy);
    const fx = this.view.width / this.blocks.width, fy = this.view.height / this.blocks.height;
    const margin = 2;
    const bx0 = Math.max(0, x * sx - margin), by0 = Math.max(0, y * sy - margin);
    const bx1 = Math.min(this.blocks.width, (x + w) * sx + margin);
    const by1 = Math.min(this.blocks.height, (y + h) * sy + margin);
    const cx0 = Math.floor(x * sx * fx), cy0 = Math.floor(y * sy * fy);
    v.save();
    v.beginPath();
    v.rect(cx0, cy0, Math.ceil((x + w) * sx * fx) - cx0, Math.ceil((y + h) * sy * fy) - cy0);
    v.clip();
    v.imageSmoothingEnabled = true;
    v.imageSmoothingQuality = 'low';
    v.drawImage(this.blocks, bx0, by0, bx1 - bx0, by1 - by0, bx0 * fx, by0 * fy, (bx1 - bx0) * fx, (by1 - by0) * fy);
    v.restore();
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
    const resized = this.canvas.width !== w || this.canvas.height !== h;
    if (resized) { this.canvas.width = w; this.canvas.height = h; }
    const image = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, M._osb_rgba(), w * h * 4), w, h);
    const rects = M._osb_rects() >> 2;
    for (let i = 0; i < n; ++i) {
      const r = M.HEAP32.subarray(rects + 4 * i, rects + 4 * i + 4);  // x0 y0 x1 y1
      this.ctx2d.putImageData(image, 0, 0, r[0], r[1], r[2] - r[0], r[3] - r[1]);
      if (!resized) this.copy(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    }
    if (resized) this.prescale(true);
    if (this.onDrawn) this.onDrawn();
  }

  // The show is over: a black picture, and no more refreshes.
  stop() {
    this.stopped = true;
    this.ctx2d.fillStyle = '#000';
    this.ctx2d.fillRect(0, 0, this.canvas.width, this.canvas.height);
    this.copy(0, 0, this.canvas.width, this.canvas.height);
  }

  // A still of the show (RGBA pixels, w by h) until the show's own pictures come.
  still(rgba, w, h) {
    this.canvas.width = w;
    this.canvas.height = h;
    this.ctx2d.putImageData(new ImageData(new Uint8ClampedArray(rgba), w, h), 0, 0);
    this.prescale(true);
  }

  // The show's pictures from its start, on black (again, when it starts again in place).
  restart() {
    this.stopped = false;
    this.drawing = false;
    this.ctx2d.fillStyle = '#000';
    this.ctx2d.fillRect(0, 0, this.canvas.width, this.canvas.height);
    this.copy(0, 0, this.canvas.width, this.canvas.height);
  }
}
