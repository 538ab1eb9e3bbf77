#!/usr/bin/python3
"""The page in a board's own page, through the README's embed snippet: the picture fills the
frame at 4:3 down to 160x120 and the show starts there, in a frame sandboxed with
allow-scripts alone (an opaque origin) too; and the page opened from disk reaches its start.

  embed_test.py DIST"""
import html
import os
import re
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import browser  # noqa: E402

dist = Path(sys.argv[1]).resolve()
README = Path(__file__).parents[2] / "README.md"
check = browser.Checks()


snippet = re.search(r"A board puts the show in its own page with\s*```html\n(.*?)```", README.read_text(), re.S)
snippet = snippet.group(1).strip()
assert 'src="osb/index.html' in snippet, "the README's snippet frames osb/index.html"

with tempfile.TemporaryDirectory() as site:
    site = Path(site)
    os.symlink(dist, site / "osb")  # the board's site, the page in its osb/ folder
    pages = {}
    for name, width, height, sandbox in [("as-given", None, None, None), ("240x180", 240, 180, None),
                                         ("160x120", 160, 120, None), ("sandboxed", None, None, "allow-scripts")]:
        frame = snippet.replace('index.html?embed"', 'index.html?embed&test"')  # and the test's look
        if width:
            frame = re.sub(r'width="\d+"', f'width="{width}"', frame)
            frame = re.sub(r'height="\d+"', f'height="{height}"', frame)
        if sandbox:
            frame = frame.replace("<iframe ", f'<iframe sandbox="{html.escape(sandbox)}" ', 1)
        (site / f"{name}.html").write_text(f"<!doctype html><title>A board</title><body>{frame}</body>")
        pages[name] = (width, height)

    server, base = browser.serve(site)
    pulse = browser.Pulse()
    for engine in browser.ENGINES:
      d = browser.engine(engine)
      try:
        for name, (width, height) in pages.items():
            d.get(f"{base}{name}.html")
            browser.enter_frame(d)
            browser.wait_for(d, "window.osb && osb.state === 'ready'")
            at = d.execute_script("const r = document.getElementById('screen').getBoundingClientRect(); "
                                  "return [r.width, r.height, innerWidth, innerHeight];")
            fills = abs(at[0] * 3 - at[1] * 4) <= 4 and (at[0] >= at[2] - 1 or at[1] >= at[3] - 1)
            check(fills, f"{engine}: the snippet's frame {name}: a {at[2]}x{at[3]} frame, a picture of "
                         f"{at[0]:.0f}x{at[1]:.0f}")
            go = d.execute_script("const r = document.getElementById('go').getBoundingClientRect(); "
                                  "return r.width > 0 && r.right <= innerWidth && r.bottom <= innerHeight;")
            check(go, f"{engine}: the snippet's frame {name}: the start button is in the frame")
            browser.click(d, "go")
            browser.wait_for(d, "osb.state === 'running' && osb.shownAt > 500000")
            check(True, f"{engine}: the snippet's frame {name}: the show starts and runs")
            if name == "sandboxed":
                # The sound's worklet and synthesizer come from inside the page there too.
                heard = browser.wait_for(d, "osb.audio && osb.audio.ctx.state === 'running' && "
                                            "osb.heardUs > 0 && osb.heardUs", timeout=10)
                check(heard > 0, f"{engine}: the snippet's frame {name}: the sound plays")
            browser.leave_frame(d)
        # The page opened from disk, nothing served: its start screen and its still come.
        d.get((dist / "index.html").as_uri())
        browser.wait_for(d, "!document.getElementById('start').hidden || "
                                    "!document.getElementById('needs').hidden")
        started = d.execute_script("return !document.getElementById('start').hidden")
        check(started, f"{engine}: the page opened from disk shows its start screen")
      finally:
        browser.quit_engine(d)
    pulse.stop()
    server.shutdown()

check.exit()
