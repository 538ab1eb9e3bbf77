#!/usr/bin/python3
"""The page's picture as a visitor sees it: as large as the window allows in either
orientation, and sharp at any device pixel ratio (each screen pixel a whole block of device
pixels, and only the device pixels that straddle two screen pixels blended).

  layout_test.py DIST"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import browser  # noqa: E402

dist = Path(sys.argv[1])
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def emulate(w, h, ratio=1, mobile=False):
    """Chromium with a viewport of w x h CSS pixels at `ratio` device pixels each."""
    d = browser.chromium()
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": w, "height": h, "deviceScaleFactor": ratio, "mobile": mobile})
    return d


def column_widths(d):
    """How wide each white screen column of the test's pattern is on the page, in device
    pixels (a blended pixel counted by its brightness), and the width it should be."""
    at = d.execute_script("return osb.columns()")
    ratio = at["ratio"]
    left, width = at["x"] * ratio, at["width"] * ratio
    row = round((at["y"] + at["height"] / 2) * ratio)
    _, _, rows = browser.screenshot(d, row + 1)
    line = rows[row]
    scale = width / at["columns"]
    widths = []
    # Each white column (the even ones) with half of each black neighbour: every device pixel
    # whose centre falls there, by its brightness.
    for i in range(2, at["columns"] - 2, 2):
        x0, x1 = left + (i - 0.5) * scale, left + (i + 1.5) * scale
        widths.append(sum(line[3 * x] / 255 for x in range(int(x0 + 0.5), int(x1 + 0.5))))
    return widths, scale


# The window (CSS pixels), and the share of the limiting side the picture must take.
SIZES = [("a phone held upright", 390, 844, True), ("a phone held sideways", 844, 390, True),
         ("a desktop", 1280, 800, False)]
server, base = browser.serve(dist)
try:
    for what, w, h, mobile in SIZES:
        d = emulate(w, h, 3 if mobile else 1, mobile)
        try:
            d.get(base + "index.html?test")
            browser.wait_for(d, "window.osb && osb.state === 'ready'")
            at = d.execute_script("return osb.layout()")
            iw, ih = at["innerWidth"], at["innerHeight"]
            side, share = ("width", at["width"] / iw) if iw * 3 < ih * 4 else ("height", at["height"] / ih)
            check(share >= 0.95 and abs(at["width"] * 3 - at["height"] * 4) <= 4,
                  f"{what} ({iw}x{ih}): the picture is {at['width']:.0f}x{at['height']:.0f}, "
                  f"{share:.0%} of the {side}")
        finally:
            browser.close(d)

    # At whole multiples plain doubling; between them, every column as wide as the next to
    # within a blended device pixel (a nearest-pixel scale makes them 2 and 3 at 1.6x).
    for ratio, w, h in ((2, 640, 480), (1.6, 1280, 800), (2.37, 1280, 800)):
        d = emulate(w, h, ratio)
        try:
            d.get(base + "index.html?test")
            browser.wait_for(d, "window.osb && osb.state === 'ready'")
            widths, scale = column_widths(d)
            worst = max(abs(x - scale) for x in widths)
            whole = scale == int(scale)
            check(worst == 0 if whole else worst < 0.5 and max(widths) - min(widths) < 1,
                  f"at {ratio}x each screen column {scale:.3f} device pixels wide: "
                  f"{min(widths):.2f} to {max(widths):.2f}")
        finally:
            browser.close(d)
finally:
    server.shutdown()

sys.exit(1 if failures else 0)
