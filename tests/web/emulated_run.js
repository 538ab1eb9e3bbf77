// Runs the web build's show in emulated time under Node.js (emulated_run.cc, the capture's loop)
// and writes what it made into a folder: frames.txt (one line a frame: its index and the SHA-1
// of its size, palette and pixels), samples.raw (the 48 kHz mono samples, 16-bit
// little-endian) and opl.vgm (the chip's log, as the capture writes it).
//
//   node emulated_run.js TEST_BUILD OUT POWER_ON_US SECONDS_US HOLD_US [KEYS]
// KEYS: a capture's key script ("8:x 12.5:enter stars+3:esc").
//
//   node emulated_run.js --heap TEST_BUILD POWER_ON_US SECONDS_US [KEYS | @KEYS_FILE]
// keeps no frames and no samples, and prints (JSON) the heap in use at each emulated minute's
// first frame: for runs of hours, whose key scripts may be too long for a command line.
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const heapOnly = process.argv[2] === '--heap';
const args = process.argv.slice(heapOnly ? 3 : 2);
const [build, out, powerOn, limit, hold, given = ''] = heapOnly
  ? [args[0], null, args[1], args[2], '0', args[3] || ''] : args;
const keys = given.startsWith('@') ? fs.readFileSync(given.slice(1), 'utf8') : given;
const frames = [];
const samples = [];
const heap = [];  // [minute, bytes]
const kFramesAMinute = 60 * 60;
let vgm = null;
let ending = null;

// The loader would fetch() the .wasm, which Node.js cannot do from a file path: hand it over.
require(path.resolve(build, 'emulated-run.js'))({
  wasmBinary: fs.readFileSync(path.join(build, 'emulated-run.wasm')),
  onFrame(k, w, h, indices, palette) {
    if (heapOnly) {
      if (k % kFramesAMinute === 0) heap.push([k / kFramesAMinute, this._osb_heap_in_use()]);
      return;
    }
    const hash = crypto.createHash('sha1');
    hash.update(`${w}x${h}:`);
    const rgb = Buffer.alloc(palette.length * 3);
    palette.forEach((c, i) => rgb.writeUIntBE(c, i * 3, 3));
    hash.update(rgb);
    hash.update(indices);
    frames.push(`${k} ${hash.digest('hex')}`);
  },
  onSamples(s) { if (!heapOnly) samples.push(Buffer.from(s.buffer.slice(s.byteOffset, s.byteOffset + s.byteLength))); },
  onVgm(bytes) { vgm = Buffer.from(bytes); },
  onEnded(code, how) { ending = how; },
}).then((m) => {
  const n = m.lengthBytesUTF8(keys) + 1;
  const script = m._malloc(n);
  m.stringToUTF8(keys, script, n);
  if (heapOnly) m._osb_emulated_frames(0);
  const rc = m._osb_emulated_run(Number(powerOn), script, Number(limit), Number(hold));
  if (rc !== 0) {
    console.error(`emulated_run: the key script was refused (${rc})`);
    process.exit(1);
  }
  if (heapOnly) {
    console.log(JSON.stringify({ ending, heap }));
    return;
  }
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, 'frames.txt'), frames.join('\n') + '\n');
  fs.writeFileSync(path.join(out, 'samples.raw'), Buffer.concat(samples));
  fs.writeFileSync(path.join(out, 'opl.vgm'), vgm);
  console.log(ending);
});
