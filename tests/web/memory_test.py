#!/usr/bin/python3
"""Memory stays flat in the stars with a key held down: Shift held (its typematic repeats at a
PC's fastest, 30 a second; Shift, since a held key that types something is soon waiting while
the logo is redrawn, which takes the show to its credits, as on the PC), the stars drawn all
the while. The module's memory does not grow
after the first seconds, nor the page's script heap after a collection, where the engine lets
a test collect (Chromium).

  memory_test.py DIST"""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import browser  # noqa: E402

dist = Path(sys.argv[1])
check = browser.Checks()
SECONDS = 40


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
