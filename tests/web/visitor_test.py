#!/usr/bin/python3
"""The page as a visitor meets it, beyond the show itself: the start screen says what it is,
the stars say how to go on, a tap on the final screen starts the show again in place (never a
reload), and the board's telnet link and the Share link.

  visitor_test.py DIST"""
import sys
import time
from pathlib import Path
from urllib.parse import quote

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, str(Path(__file__).parent))
import browser  # noqa: E402

dist = Path(sys.argv[1])
check = browser.Checks()


def shown(d, element_id):
    return d.execute_script(f"const e = document.getElementById('{element_id}'); "
                            "return !!e && !e.hidden && e.offsetParent !== null;")


def run(engine, d, base):
    # The start screen: the show's name, a line about it, the button and that sound comes.
    d.get(base + "index.html?test")
    browser.wait_for(d, "window.osb && osb.state === 'ready'")
    text = d.execute_script("return document.getElementById('start').innerText")
    check("OSB Advert" in text and "Start the show" in text and "with sound" in text,
          f"the start screen says what it is ({text!r})")
    still = d.execute_script("""const s = osb.snapshot(), px = atob(s.rgba);
        let lit = 0; for (let i = 0; i < px.length; i += 4) lit += px.charCodeAt(i) > 0;
        return [s.width, s.height, lit];""")
    check(still[:2] == [640, 350] and still[2] > 5000,
          f"behind it, the first layout's still ({still[0]}x{still[1]}, {still[2]} lit pixels)")
    check(not shown(d, "call") and shown(d, "share"), "no telnet address, no Call link; a Share link")
    share = d.execute_script("return document.getElementById('share').href")
    check(share == base + "index.html?autostart", f"Share gives the address with ?autostart ({share})")

    # ?telnet: a host name or address and a port number become the link, nothing else does.
    for value, link in [("bbs.example.org:23", "telnet://bbs.example.org:23"),
                        ("10.0.0.7:2323", "telnet://10.0.0.7:2323"),
                        ("[2001:db8::1]:23", "telnet://[2001:db8::1]:23"),
                        ("bbs.example.org", None), ("bbs.example.org:0", None),
                        ("bbs.example.org:70000", None), ("javascript:alert(1)//:23", None),
                        ("bbs.example.org:23/x", None), ("a b:23", None), ("-bad.org:23", None)]:
        d.get(base + "index.html?test&telnet=" + quote(value, safe=""))
        browser.wait_for(d, "window.osb && osb.state === 'ready'")
        got = d.execute_script("const a = document.getElementById('call'); return a.hidden ? null : a.href")
        check(got == link, f"?telnet={value}: {got or 'no link'}")
    share = d.execute_script("return document.getElementById('share').href")
    check(share.endswith("index.html?autostart&telnet=-bad.org%3A23"), f"Share keeps the other options ({share})")

    # In the stars, 20 s without a key: the line that says how to go on, and the touch
    # buttons' labels; a key takes the line away.
    d.get(base + "index.html?test&autostart&opl=off")
    browser.wait_for(d, "window.osb && osb.state === 'running'")
    browser.wait_for(d, "osb.shownAt >= 1000000")
    browser.press(d, "x")  # the tune ends: layout 3 and the stars
    browser.wait_for(d, "osb.phase === 1")
    time.sleep(15)
    check(not shown(d, "hint"), "no hint in the stars' first seconds")
    browser.wait_for(d, "!document.getElementById('hint').hidden", timeout=10)
    hint = d.execute_script("return document.getElementById('hint').textContent")
    check("Esc" in hint and "Enter" in hint and "Space" in hint, f"after 20 s in the stars: {hint!r}")
    labels = d.execute_script("return [...document.querySelectorAll('#touch button')].map(b => b.textContent)")
    check(labels == ["Pause", "Star colour", "End"], f"the touch buttons' labels in the stars: {labels}")
    browser.press(d, Keys.ENTER)
    browser.wait_for(d, "document.getElementById('hint').hidden", timeout=3)
    check(True, "a key takes the hint away")

    # The final screen: one tap shows "Start the show again", a second starts it in place.
    d.execute_script("window.notReloaded = true")
    browser.press(d, Keys.ESCAPE)
    browser.wait_for(d, "osb.state === 'ended'", timeout=90)
    browser.tap(d, "screen")
    browser.wait_for(d, "osb.state === 'finished'")
    time.sleep(0.5)
    check(shown(d, "start") and d.execute_script("return osb.state === 'finished' && window.notReloaded === true"),
          "a tap on the final screen shows the start again, and only that")
    browser.tap(d, "go")
    browser.wait_for(d, "osb.state === 'running'")
    check(d.execute_script("return window.notReloaded === true && osb.restarts === 1"),
          "a second tap starts the show again in place, the page not reloaded")
    browser.wait_for(d, "osb.shownAt >= 1500000")
    check(d.execute_script("return osb.phase === 0"), "the show started again from the tune")

    # ?opl= as --opl takes it, in any case; an unknown name said on the page, the default played.
    for value, emulator, sound, said in [("MAME", "mame", True, False), ("Off", "nuked", False, False),
                                         ("woody", "woody", True, False), ("fancy", "nuked", True, True)]:
        d.get(base + "index.html?test&opl=" + value)
        browser.wait_for(d, "window.osb && osb.state === 'ready'")
        got = d.execute_script("return [osb.options.emulator, osb.options.sound, "
                               "!document.getElementById('notice').hidden, "
                               "document.getElementById('notice').textContent]")
        check(got[:3] == [emulator, sound, said] and (not said or value in got[3]),
              f"?opl={value}: {got[0]}, {'sound' if got[1] else 'no sound'}{', said: ' + repr(got[3]) if got[2] else ''}")

# Sound the browser refuses (?autostart, no gesture yet): said once on the mute button, the
# console not flooded, and played after the next tap. Headless Chromium under WebDriver plays
# without a gesture whatever its autoplay policy, so its AudioContext here refuses as a desktop
# browser's does: suspended until a gesture, a console warning for each resume() before it.
REFUSING_AUDIO = """
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(options) { super(options); super.suspend(); }
    resume() {
      if (navigator.userActivation.isActive) return super.resume();
      console.warn('The AudioContext was not allowed to start.');
      return new Promise(() => {});
    }
  };"""
def refused(engine, d, base):
    if not browser.preload(d, REFUSING_AUDIO):
        print(f"skip: {engine}'s driver runs no script before the page's")
        return
    d.get(base + "index.html?test&autostart")
    browser.wait_for(d, "window.osb && osb.state === 'running'")
    said = browser.wait_for(d, "document.getElementById('mute').textContent.startsWith('Sound is off') && "
                               "document.getElementById('mute').textContent", timeout=5)
    check(said == "Sound is off: tap to try again", f"refused, the page says {said!r}")
    time.sleep(3)
    messages = browser.console(d)
    if messages is not None:
        warnings = [m for m in messages if "AudioContext" in m]
        check(len(warnings) <= 2, f"{len(warnings)} console warnings of the refused sound in 4 s")
    browser.click(d, "screen")
    browser.wait_for(d, "osb.audio.ctx.state === 'running' && "
                        "document.getElementById('mute').textContent === 'Mute'", timeout=5)
    check(True, "the next tap starts the sound, and the mute button is back")


server, base = browser.serve(dist)
pulse = browser.Pulse()
try:
    for engine in browser.ENGINES:
        check.engine = engine
        for part in (run, refused):
            d = browser.engine(engine)
            try:
                part(engine, d, base)
            finally:
                browser.quit_engine(d)
finally:
    pulse.stop()
    server.shutdown()

check.exit()
