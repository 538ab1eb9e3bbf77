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
check = browser.Checks()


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
    for name in browser.ENGINES:
        d = browser.engine(name)
        try:
            for what, w, h, mobile in SIZES:
                # A phone's 3 device pixels a pixel where the engine can set it.
                if not browser.viewport(d, w, h, 3 if mobile else 1, mobile):
                    browser.viewport(d, w, h)
                d.get(base + "index.html?test")
                browser.wait_for(d, "window.osb && osb.state === 'ready'")
                at = d.execute_script("return osb.layout()")
                iw, ih = at["innerWidth"], at["innerHeight"]
                side, share = ("width", at["width"] / iw) if iw * 3 < ih * 4 else ("height", at["height"] / ih)
                check(share >= 0.95 and abs(at["width"] * 3 - at["height"] * 4) <= 4,
                      f"{name}, {what} ({iw}x{ih} at {at['ratio']}x): the picture is "
                      f"{at['width']:.0f}x{at['height']:.0f}, {share:.0%} of the {side}")

            # At whole multiples plain doubling; between them, every column as wide as the next
            # to within a blended device pixel (a nearest-pixel scale makes them 2 and 3 at 1.6x);
            # at a ratio of 1 in a frame of 1000x750, the linear scale alone.
            for ratio, w, h in ((2, 640, 480), (1.6, 1280, 800), (2.37, 1280, 800), (1, 1000, 750)):
                if not browser.viewport(d, w, h, ratio):
                    print(f"skip: {name} cannot be set to {ratio} device pixels a pixel")
                    continue
                d.get(base + "index.html?test")
                browser.wait_for(d, "window.osb && osb.state === 'ready'")
                widths, scale = column_widths(d)
                worst = max(abs(x - scale) for x in widths)
                whole = scale == int(scale)
                check(worst == 0 if whole else worst < 0.5 and max(widths) - min(widths) < 1,
                      f"{name} at {ratio}x: each screen column {scale:.3f} device pixels wide: "
                      f"{min(widths):.2f} to {max(widths):.2f}")
        finally:
            browser.quit_engine(d)
finally:
    server.shutdown()

check.exit()
