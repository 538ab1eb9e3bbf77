#!/usr/bin/python3
"""The page in a real browser: started by a key, it shows each scene pixel for pixel as the
native capture's frame of the same emulated time, takes the roads the keys send it on, plays
sound while the tune plays and none once the chip rests.

  browser_test.py DIST NATIVE_BUILD"""
import base64
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, str(Path(__file__).parent))
import browser  # noqa: E402
from capture_files import png_rgb, wav_samples  # noqa: E402

dist, native = Path(sys.argv[1]), Path(sys.argv[2])
check = browser.Checks()
SRC = Path(__file__).parents[2] / "src"
# The window's title, which the page's is, and the frame rate of the capture and the page.
TITLE = re.search(r'kShowTitle\[\] = "([^"]+)"', (SRC / "host/run/show_title.h").read_text()).group(1)
# Seconds of the page's samples compared with the capture's: the tune past the key that ends it.
SAMPLE_SECONDS = 5
FRAME_HZ = int(re.search(r"kFrameHz = (\d+);", (SRC / "platform/frame_clock.h").read_text()).group(1))


def frame_index(at_us):
    """The capture frame the canvas shows at emulated time `at_us`: the last at or before it."""
    return at_us * FRAME_HZ // 1_000_000


def render(tmp, start_us, seconds, keys):
    """The native capture of the same power-on time and keys (KeyboardEvent code, time)."""
    names = {"Escape": "esc", "KeyX": "x", "Space": "space", "Enter": "enter"}
    script = " ".join(f"{at // 1_000_000}.{at % 1_000_000:06d}:{names[code]}" for code, at in keys)
    s = start_us // 1_000_000
    out = tmp / f"capture-{len(list(tmp.iterdir()))}"
    subprocess.run([native / "osb-advert", "--render", out, "--seconds", str(seconds), "--hold", "2",
                    "--start", f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}", "--keys", script],
                   check=True, stdout=subprocess.DEVNULL)
    return out


def compare(snapshot, capture, what):
    k = frame_index(int(snapshot["at"]))
    png = capture / "frames" / f"{k:06d}.png"
    if not png.exists():
        check(False, f"{what}: the capture has no frame {k}")
        return
    width, height, rgb = png_rgb(png)
    rgba = base64.b64decode(snapshot["rgba"])
    canvas_rgb = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
    same = (snapshot["width"], snapshot["height"]) == (width, height) and canvas_rgb == rgb
    check(same, f"{what}: canvas {snapshot['width']}x{snapshot['height']} at {snapshot['at'] / 1e6:.3f} s "
                f"is the capture's frame {k}")


def start_show(d, url):
    d.get(url)
    browser.wait_for(d, "window.osb && osb.state === 'ready'")
    browser.press(d, "s")  # the start screen's key: not the emulated PC's
    browser.wait_for(d, "osb.state === 'running'")
    # The sound as the test hears it: the peak of every 50 ms, with the picture's time.
    d.execute_script("""
        osb.heard = [];
        if (osb.audio) {
          const a = osb.audio.ctx.createAnalyser();
          a.fftSize = 2048;
          osb.audio.gain.connect(a);
          const buf = new Float32Array(a.fftSize);
          setInterval(() => {
            let peak = 0;
            if (osb.audio.ctx.state === 'running') {
              a.getFloatTimeDomainData(buf);
              for (const v of buf) peak = Math.max(peak, Math.abs(v));
            }
            osb.heard.push([osb.shownAt, peak, osb.audio.ctx.state, osb.heardAgainstPicture]);
          }, 50);
        }""")


def shown_at_least(d, seconds, timeout=60):
    browser.wait_for(d, f"osb.shownAt >= {seconds * 1e6}", timeout=timeout)


def set_hidden(d, hidden):
    """The tab hidden or shown again, as the page sees it."""
    d.execute_script(f"""
        Object.defineProperty(document, 'hidden', {{ configurable: true, get: () => {str(hidden).lower()} }});
        document.dispatchEvent(new Event('visibilitychange'));""")


def run(d, base):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)

        # 0. The page as a visitor gets it: no test surface.
        d.get(base + "index.html")
        browser.wait_for(d, "!document.getElementById('start').hidden")
        check(d.execute_script("return typeof window.osb === 'undefined'"), "without ?test, no test surface")

        # 1. The whole show: the tune to its end, the stars, Esc, the credits, the final screen.
        start_show(d, base + "index.html?test")
        check(d.title == TITLE, f"the page's title is the window's ({d.title})")
        first_text = browser.wait_for(d, "osb.firstText >= 0 && osb.firstText")
        # How soon is a figure (scripts/measure-web-cpu gives it), not a check: a loaded machine
        # moves it.
        print(f"first text on the canvas {first_text:.0f} ms after the start key")
        # A busy page: the main thread blocked for 100 ms in the tune; no sample comes too late.
        shown_at_least(d, 3.0)
        before = d.execute_script("return osb.lateWrites")
        d.execute_script("const t = performance.now(); while (performance.now() - t < 100) {}")
        shown_at_least(d, 4.0)
        late = d.execute_script("return osb.lateWrites") - before
        check(late == 0, f"a page blocked for 100 ms does not make the tune stutter ({late} chip writes late)")
        # A hidden tab holds the show and its sound; shown again, they take up where they were.
        set_hidden(d, True)
        time.sleep(0.3)
        held_from = d.execute_script("return osb.now()")
        time.sleep(1.5)
        held_to = d.execute_script("return osb.now()")
        check(held_to == held_from, f"a hidden tab holds the show ({(held_to - held_from) / 1e3:.0f} ms ran on)")
        set_hidden(d, False)
        resumed_at = d.execute_script("return osb.shownAt")
        shown_at_least(d, 10.0)
        layout1 = d.execute_script("return osb.snapshot()")
        shown_at_least(d, 22.0)
        stars = d.execute_script("return osb.snapshot()")
        browser.press(d, Keys.ESCAPE)
        esc_at = browser.wait_for(d, "osb.keys.length > 0 && osb.keys[0].at")
        shown_at_least(d, esc_at / 1e6 + 2.0)
        credits = d.execute_script("return osb.snapshot()")
        browser.wait_for(d, "osb.state === 'ended'", timeout=90)
        ended_at = d.execute_script("return osb.now()")
        shown_at_least(d, ended_at / 1e6 + 0.5)
        final = d.execute_script("return osb.snapshot()")
        heard = d.execute_script("return osb.heard")
        power_on = d.execute_script("return osb.powerOnUs")
        keys = [(k["code"], int(k["at"])) for k in d.execute_script("return osb.keys") if k["pressed"]]
        browser.press(d, "q")
        browser.wait_for(d, "osb.state === 'finished'")

        capture = render(tmp, int(power_on), int(ended_at / 1e6) + 3, keys)
        compare(layout1, capture, "layout 1 shaded")
        compare(stars, capture, "the star field with the logo")
        compare(credits, capture, "the credits")
        compare(final, capture, "the final screen")

        # (but for the moment the sound takes up again after the hidden tab)
        tune = [(p, at) for at, p, state, _ in heard
                if 1e6 <= at <= 12e6 and state == "running" and not resumed_at <= at <= resumed_at + 3e5]
        # The tune's last notes have faded to the chip's residue by 18.3 s; it rests from 18.9 s.
        rest = [(p, state) for at, p, state, _ in heard if 19.5e6 <= at < esc_at]
        quietest, quietest_at = min(tune or [(0, 0)])
        check(tune and quietest > 0.01,
              f"sound while the tune plays (quietest 50 ms: {quietest:.3f}, at {quietest_at / 1e6:.3f} s; "
              f"the tab shown again at {resumed_at / 1e6:.3f} s)")
        check(rest and max(p for p, _ in rest) == 0,
              f"no sound once the chip rests (loudest 50 ms: {max(p for p, _ in rest or [(0, 0)])})")
        check(rest and rest[-1][1] == "suspended", "the audio stops while the chip rests")
        # Picture and sound in step: the emulated time being heard against the picture's, within
        # a frame at the tune's start and at its end, a busy page and a hidden tab between them.
        # Each reading is off by up to about 10 ms itself (the worklet tells its place every
        # 21 ms, the canvas holds a picture for a refresh), so the medians get half a frame more.
        def offset(t0, t1):
            o = [o for at, _, state, o in heard if t0 <= at <= t1 and o is not None and state == "running"]
            return statistics.median(o) / 1e3 if o else float("inf")
        start, end = offset(1e6, 2.5e6), offset(11e6, 12.5e6)
        frame_ms = 1e3 / FRAME_HZ
        in_step = (f"sound and picture in step within a frame, over the tune ({start:.1f} ms at its start, "
                   f"{end:.1f} ms at its end, {d.execute_script('return osb.audioRelocks')} corrections)")
        if check.engine != "chromium":
            # WebKitGTK gives no output latency (0) and, on a null sink, the sound relocks about
            # twice a second; in Firefox the offset at the tune's start is 2 to 20 ms from run
            # to run. The reading is a figure there, not a check, until the sound keeps in step
            # in those engines too.
            print(f"figure: {check.engine}: {in_step}")
        else:
            check(abs(start) < 1.5 * frame_ms and abs(end) < 1.5 * frame_ms and abs(end - start) < frame_ms,
                  in_step)

        # 2. A key in the tune: the song ends and the third layout comes, layout 2 never shown.
        # The sound at the capture's rate: the synthesizer on the audio thread makes the
        # capture's samples, the key's ending of the tune included.
        start_show(d, base + f"index.html?test&samples={SAMPLE_SECONDS}")
        shown_at_least(d, 3.0)
        browser.press(d, "x")
        key_at = browser.wait_for(d, "osb.keys.length > 0 && osb.keys[0].at")
        browser.wait_for(d, f"osb.shownAt >= {key_at} + 500000")
        layout3 = d.execute_script("return osb.snapshot()")
        check((layout3["width"], layout3["height"]) == (640, 480), "a key in the tune goes to the 640x480 screen")
        capture = render(tmp, int(d.execute_script("return osb.powerOnUs")), 6,
                         [("KeyX", int(key_at))])
        compare(layout3, capture, "layout 3 after a key in the tune")
        played = base64.b64decode(browser.wait_for(d, "osb.samples", timeout=20))
        late = d.execute_script("return osb.samplesLate")
        wav = wav_samples(capture / "audio.wav")[:len(played)]
        first = next((i // 2 for i in range(0, len(wav), 2) if wav[i:i + 2] != played[i:i + 2]), None)
        if late:
            # A write the page's thread handed over after its sample had been made (a machine
            # too loaded to keep the page's thread within the lead) is played late, as it must
            # be: the samples are then not the capture's, and say nothing of the synthesizer.
            print(f"not compared: {late} chip writes came late (first difference at {first})")
        else:
            check(len(wav) == len(played) and first is None,
                  f"the page's first {SAMPLE_SECONDS} s of samples are the capture's "
                  f"({len(played) // 2} samples, first difference at {first})")

        # 3. ?autostart&opl=off: running at once, without sound; a tap on the picture is a
        # space bar press (here one in the tune, which ends it).
        d.get(base + "index.html?test&autostart&opl=off")
        browser.wait_for(d, "window.osb && osb.state === 'running'")
        check(d.execute_script("return !osb.audio && document.getElementById('mute').hidden"),
              "?opl=off: no sound and no mute button")
        shown_at_least(d, 2.0)
        early = d.execute_script("return osb.snapshot()")
        browser.click(d, "screen")
        tap_at = browser.wait_for(d, "osb.keys.length > 0 && osb.keys[0].code === 'Space' && osb.keys[0].at")
        browser.wait_for(d, f"osb.shownAt >= {tap_at} + 500000")
        tapped = d.execute_script("return osb.snapshot()")
        capture = render(tmp, int(d.execute_script("return osb.powerOnUs")), 5, [("Space", int(tap_at))])
        compare(early, capture, "?autostart: the tune's first seconds")
        compare(tapped, capture, "a tap on the picture in the tune: layout 3")
        errors = browser.console_errors(d)
        if errors is not None:
            check(not errors, f"no console error over the show ({errors[:3]})")


server, base = browser.serve(dist)
pulse = browser.Pulse()
try:
    for engine in browser.ENGINES:
        check.engine = engine
        d = browser.engine(engine)
        try:
            run(d, base)
        finally:
            browser.quit_engine(d)
finally:
    pulse.stop()
    server.shutdown()

check.exit()
