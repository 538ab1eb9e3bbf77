// Runs the web build's show in emulated time under Node.js and writes what it made into a
// folder: frames.txt (one line a capture frame: its index and the SHA-1 of its size, palette
// and pixels), writes.txt (each chip write: emulated microseconds, register, value) and
// samples.raw (the synthesizer's 48 kHz mono samples, 16-bit little-endian).
//
//   node emulated_run.js DIST OUT POWER_ON_US END_US [KEYS]
// KEYS: "microseconds code ..." with KeyboardEvent codes ("8000000 KeyX 20000000 Escape").
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const [dist, out, powerOn, end, keys = ''] = process.argv.slice(2);
const frames = [];
const writes = [];
const samples = [];
let ending = null;

// The loader would fetch() the .wasm, which Node.js cannot do from a file path: hand it over.
require(path.resolve(dist, 'osb-advert.js'))({
  wasmBinary: fs.readFileSync(path.join(dist, 'osb-advert.wasm')),
  onFrame(k, at, w, h, indices, palette) {
    const hash = crypto.createHash('sha1');
    hash.update(`${w}x${h}:`);
    const rgb = Buffer.alloc(palette.length * 3);
    palette.forEach((c, i) => rgb.writeUIntBE(c, i * 3, 3));
    hash.update(rgb);
    hash.update(indices);
    frames.push(`${k} ${hash.digest('hex')}`);
  },
  onWrite(at, reg, value) { writes.push(`${at} ${reg} ${value}`); },
  onSamples(s) { samples.push(Buffer.from(s.buffer.slice(s.byteOffset, s.byteOffset + s.byteLength))); },
  osbEnded(code, how) { ending = how; },
}).then((m) => {
  const text = (s) => {
    const n = m.lengthBytesUTF8(s) + 1;
    const p = m._malloc(n);
    m.stringToUTF8(s, p, n);
    return p;
  };
  const rc = m._osb_run_emulated(Number(powerOn), text(keys), Number(end), 48000, text('nuked'));
  if (rc !== 0) {
    console.error(`emulated_run: the run refused its arguments (${rc})`);
    process.exit(1);
  }
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, 'frames.txt'), frames.join('\n') + '\n');
  fs.writeFileSync(path.join(out, 'writes.txt'), writes.join('\n') + '\n');
  fs.writeFileSync(path.join(out, 'samples.raw'), Buffer.concat(samples));
  console.log(ending);
});
