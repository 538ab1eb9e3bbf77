#!/usr/bin/python3
"""The web build's show is the native one: run under Node.js in emulated time through the
capture's loop with a key script, it gives the same frames, the same samples and the same VGM
log, byte for byte, as the native capture with the same arguments.

  same_show.py WEB_TEST_BUILD NATIVE_BUILD"""
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from capture_files import png_frame_hash, wav_samples  # noqa: E402

web, native = Path(sys.argv[1]), Path(sys.argv[2])
here = Path(__file__).parent

# Two runs: no key (the song to its end, the stars), and every road a key takes: a key in the
# song, Enter and Space in the stars, a key that leaves them, Esc restarting the credits, the
# final screen held.
RUNS = [
    ("no keys", 30.0, 0.0, ""),
    ("keys", 45.0, 1.0, "8:x 12.5:enter 13.25:space 14:a 16:esc"),
]
POWER_ON = "23:59:50"  # the clock passes midnight during the song
POWER_ON_US = (23 * 3600 + 59 * 60 + 50) * 1_000_000

failures = []
for name, seconds, hold, keys in RUNS:
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        subprocess.run([native / "osb-advert", "--render", tmp / "native", "--seconds", str(seconds),
                        "--hold", str(hold), "--start", POWER_ON, "--keys", keys],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["node", here / "emulated_run.js", web, tmp / "web", str(POWER_ON_US),
                        str(int(seconds * 1_000_000)), str(int(hold * 1_000_000)), keys],
                       check=True, stdout=subprocess.DEVNULL)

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

        native_vgm = (tmp / "native" / "opl.vgm").read_bytes()
        web_vgm = (tmp / "web" / "opl.vgm").read_bytes()
        if native_vgm != web_vgm:
            failures.append(f"{name}: the VGM logs differ ({len(native_vgm)} native bytes, {len(web_vgm)} web)")

        native_samples = wav_samples(tmp / "native" / "audio.wav")
        web_samples = (tmp / "web" / "samples.raw").read_bytes()
        n = min(len(native_samples), len(web_samples))
        if native_samples != web_samples:
            first = next((i // 2 for i in range(0, n, 2) if native_samples[i:i + 2] != web_samples[i:i + 2]), None)
            failures.append(f"{name}: samples differ ({len(native_samples) // 2} native, "
                            f"{len(web_samples) // 2} web, first difference at {first})")
        print(f"same show, {name}: {len(web_frames)} frames, {len(native_vgm)} bytes of VGM, "
              f"{n // 2} samples compared")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
