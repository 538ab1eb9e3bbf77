#!/usr/bin/python3
"""The web build's show is the native one: run under Node.js in emulated time with a key script,
it gives the same frames, the same chip writes at the same emulated times and the same samples
as the native capture with the same keys.

  same_show.py DIST NATIVE_BUILD"""
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from capture_files import png_frame_hash, vgm_writes, wav_samples  # noqa: E402

dist, native = Path(sys.argv[1]), Path(sys.argv[2])
here = Path(__file__).parent

# Two runs: no key (the song to its end, the stars), and every road a key takes: a key in the
# song, Enter and Space in the stars, a key that leaves them, Esc restarting the credits.
RUNS = [
    ("no keys", 30.0, []),
    ("keys", 45.0, [(8.0, "x", "KeyX"), (12.5, "enter", "Enter"), (13.25, "space", "Space"),
                    (14.0, "a", "KeyA"), (16.0, "esc", "Escape")]),
]
POWER_ON = "23:59:50"  # the clock passes midnight during the song
POWER_ON_US = (23 * 3600 + 59 * 60 + 50) * 1_000_000

failures = []
for name, seconds, keys in RUNS:
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        script = " ".join(f"{t}:{k}" for t, k, _ in keys)
        subprocess.run([native / "osb-advert", "--render", tmp / "native", "--seconds", str(seconds),
                        "--hold", "0", "--start", POWER_ON, "--keys", script],
                       check=True, stdout=subprocess.DEVNULL)
        web_keys = " ".join(f"{int(t * 1_000_000)} {code}" for t, _, code in keys)
        subprocess.run(["node", here / "emulated_run.js", dist, tmp / "web", str(POWER_ON_US),
                        str(int(seconds * 1_000_000)), web_keys], check=True, stdout=subprocess.DEVNULL)

        native_frames = sorted((tmp / "native" / "frames").glob("*.png"))
        web_frames = (tmp / "web" / "frames.txt").read_text().split("\n")[:-1]
        web_by_index = dict(line.split() for line in web_frames)
        if len(native_frames) != len(web_frames):
            failures.append(f"{name}: {len(native_frames)} native frames, {len(web_frames)} web frames")
        hashes = {}
        for png in native_frames:
            k = str(int(png.stem))
            # Repeated frames are hard links of one file: decode each file once.
            inode = png.stat().st_ino
            if inode not in hashes:
                hashes[inode] = png_frame_hash(png)
            if web_by_index.get(k) != hashes[inode]:
                failures.append(f"{name}: frame {k} differs")
                break

        rate = 44_100
        web_writes = [tuple(map(int, line.split()))
                      for line in (tmp / "web" / "writes.txt").read_text().split("\n")[:-1]]
        web_at_vgm = [(t * rate // 1_000_000, reg, value) for t, reg, value in web_writes]
        native_writes = vgm_writes(tmp / "native" / "opl.vgm")
        if web_at_vgm != native_writes:
            failures.append(f"{name}: chip writes differ ({len(native_writes)} native, {len(web_at_vgm)} web)")

        native_samples = wav_samples(tmp / "native" / "audio.wav")
        web_samples = (tmp / "web" / "samples.raw").read_bytes()
        n = min(len(native_samples), len(web_samples))
        if len(native_samples) != len(web_samples) or native_samples != web_samples:
            first = next((i // 2 for i in range(0, n, 2) if native_samples[i:i + 2] != web_samples[i:i + 2]), None)
            failures.append(f"{name}: samples differ ({len(native_samples) // 2} native, "
                            f"{len(web_samples) // 2} web, first difference at {first})")
        print(f"same show, {name}: {len(web_frames)} frames, {len(web_writes)} chip writes, "
              f"{n // 2} samples compared")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
