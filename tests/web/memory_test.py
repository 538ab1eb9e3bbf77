#!/usr/bin/python3
"""Memory stays flat in the stars with a key held down: Shift held (its typematic repeats at a
PC's fastest, 30 a second; Shift, since a held key that types something is soon waiting while
the logo is redrawn, which takes the show to its credits, as on the PC), the stars drawn all
the while. Over an hour, in emulated time: the web build's show under Node.js leaves nothing on
its heap that an hour of stars without a key would not. On the page, in each engine, for 40 s:
the module's memory does not grow after the first seconds, nor the page's script heap after a
collection, where the engine lets a test collect (Chromium).

  memory_test.py DIST TEST_BUILD"""
import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import browser  # noqa: E402

dist, test_build = Path(sys.argv[1]), Path(sys.argv[2])
check = browser.Checks()
SECONDS = 40
HOUR_S = 3600
REPEATS_A_SECOND = 30


def heap_after(keys):
    """The web build's heap in use at the first frame and at the last minute of a run of a
    minute past an hour of stars with `keys`, in emulated time, and how the run ended."""
    with tempfile.NamedTemporaryFile("w", suffix=".keys") as script:
        script.write(keys)
        script.flush()
        out = subprocess.run(["node", Path(__file__).parent / "emulated_run.js", "--heap", test_build,
                              str(10 * 3600 * 10**6), str((HOUR_S + 120) * 10**6), "@" + script.name],
                             check=True, capture_output=True, text=True).stdout
    run = json.loads(out)
    return run["heap"][0][1], run["heap"][-1][1], run["ending"]


held = " ".join(f"stars+{i / REPEATS_A_SECOND:.4f}:shift" for i in range(HOUR_S * REPEATS_A_SECOND))
start, end, ending = heap_after(held)
start_quiet, end_quiet, _ = heap_after("")
check("still running" in ending, f"after an hour of Shift held in the stars the show runs on ({ending})")
# The script's own keys are held from the start to the end; what the run adds beside them is
# the same with and without them.
added, added_quiet = end - start, end_quiet - start_quiet
check(abs(added - added_quiet) <= 4096,
      f"an hour of stars with Shift held ({HOUR_S * REPEATS_A_SECOND} repeats, in emulated time) leaves "
      f"{added - added_quiet:+d} bytes on the heap beside an hour without a key ({added_quiet} added by either)")


HOLD = """
  const down = () => window.dispatchEvent(new KeyboardEvent('keydown',
      { code: 'ShiftLeft', key: 'Shift', shiftKey: true, repeat: true, bubbles: true, cancelable: true }));
  window.dispatchEvent(new KeyboardEvent('keydown', { code: 'ShiftLeft', key: 'Shift', shiftKey: true, bubbles: true }));
  window.osbPresses = 0;
  window.osbHeld = setInterval(() => {
    down();
    // What the show took, counted and let go: the test's own list must not grow either.
    window.osbPresses += osb.keys.length;
    osb.keys.length = 0;
  }, 33);
  return true;"""
MEASURE = """
  if (window.gc) gc();
  return [osb.memory(), performance.memory ? performance.memory.usedJSHeapSize : -1, osb.phase,
          window.osbPresses];"""

server, base = browser.serve(dist)
try:
    for engine in browser.ENGINES:
        d = browser.chromium(["--window-size=1024,900", "--js-flags=--expose-gc"]) if engine == "chromium" \
            else browser.engine(engine)
        try:
            d.get(base + "index.html?test&autostart&opl=off")
            browser.wait_for(d, "window.osb && osb.state === 'running'")
            browser.wait_for(d, "osb.shownAt >= 1000000")
            browser.press(d, "x")  # the tune ends: the stars
            browser.wait_for(d, "osb.phase === 1")
            d.execute_script(HOLD)
            time.sleep(5)
            first = d.execute_script(MEASURE)
            time.sleep(SECONDS - 5)
            last = d.execute_script(MEASURE)
            d.execute_script("clearInterval(window.osbHeld)")
            presses = last[3] - first[3]
            check(last[2] == 1, f"{engine}: still in the stars after {presses} repeats of Shift held")
            check(last[0] == first[0], f"{engine}: the module's memory stays at {first[0] / 2**20:.1f} MB "
                                       f"({last[0] / 2**20:.1f} MB at the end)")
            if first[1] >= 0 and d.execute_script("return typeof window.gc === 'function'"):
                check(last[1] <= first[1] + 2**20, f"{engine}: the script heap after a collection: "
                                                   f"{first[1] / 2**20:.1f} MB, then {last[1] / 2**20:.1f} MB")
        finally:
            browser.quit_engine(d)
finally:
    server.shutdown()

check.exit()
