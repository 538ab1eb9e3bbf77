"""The page in Debian's headless Chromium, driven through its WebDriver (chromium-driver and
python3-selenium), served from dist/ by a static server on 127.0.0.1, which serves the tests'
test_surface.js beside it: the page opened with ?test loads it and shows its state as
window.osb."""
import base64
import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


TEST_SURFACE = Path(__file__).parent / "test_surface.js"


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def translate_path(self, path):
        if path.split("?")[0].endswith("/" + TEST_SURFACE.name):
            return str(TEST_SURFACE)
        return super().translate_path(path)

    def end_headers(self):
        # The test surface is loaded by a page in a sandboxed frame too, whose origin is opaque.
        if self.path.split("?")[0].endswith("/" + TEST_SURFACE.name):
            self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()


class Checks:
    """A test's findings, each said as it is made; the failing ones kept for its exit status.
    `engine`, when set, names the engine each finding is made in."""

    def __init__(self):
        self.failures = []
        self.engine = ""

    def __call__(self, ok, what):
        if self.engine:
            what = f"{self.engine}: {what}"
        print(("ok: " if ok else "FAIL: ") + what)
        if not ok:
            self.failures.append(what)

    def exit(self):
        sys.exit(1 if self.failures else 0)


def serve(dist):
    """A static server of `dist` (and the test surface) on an ephemeral port; returns (server,
    base URL)."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(_Quiet, directory=str(dist)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_port}/"


def chromium(extra_args=()):
    """A headless Chromium found on PATH (or $CHROMIUM), with a fresh profile."""
    binary = os.environ.get("CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    if not binary or not driver:
        raise SystemExit("chromium and chromedriver are needed (scripts/install-deps --web)")
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    profile = tempfile.mkdtemp(prefix="osb-chromium-")
    for arg in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", *(extra_args or ["--window-size=1024,900"])]:
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})  # the console, for a test
    # Chromium will not start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    d = webdriver.Chrome(service=Service(driver), options=options)
    d.osb_profile = profile
    return d


def close(d):
    d.quit()
    shutil.rmtree(d.osb_profile, ignore_errors=True)


def wait_for(d, script, timeout=30.0, step=0.05):
    """Polls `script` (a JS expression) until it is truthy; returns its value."""
    end = time.monotonic() + timeout
    while True:
        value = d.execute_script(f"return {script};")
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {script}")
        time.sleep(step)


def _unfilter(raw, width, height, bpp):
    """A PNG's first `height` rows with their filters undone, one bytes object a row."""
    stride, rows, prev, at = width * bpp, [], bytearray(width * bpp), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return rows


def screenshot(d, rows=None):
    """The page as the browser shows it, in device pixels: (width, height, RGB rows), the first
    `rows` of them (all when None)."""
    data = base64.b64decode(d.get_screenshot_as_base64())
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour_type in (2, 6), "an 8-bit RGB or RGBA screenshot"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    bpp = 3 if colour_type == 2 else 4
    shown = _unfilter(zlib.decompress(idat), width, min(height, rows or height), bpp)
    if bpp == 4:
        shown = [bytes(b for i, b in enumerate(r) if i % 4 != 3) for r in shown]
    return width, height, shown


class _Xvfb:
    """A display of the test's own for a browser that needs one (WebKit's MiniBrowser)."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1200x24",
                                         "-nolisten", "tcp"], pass_fds=(write,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait()


def webkit():
    """WebKit: webkit2gtk-driver's WebKitWebDriver with its MiniBrowser, on an Xvfb of its own."""
    from selenium.webdriver import WebKitGTK, WebKitGTKOptions
    driver = shutil.which("WebKitWebDriver")
    minibrowser = next(iter(sorted(Path("/usr/lib").glob("*/webkit2gtk-4.*/MiniBrowser"))), None)
    if not driver or not minibrowser or not shutil.which("Xvfb"):
        raise SystemExit("webkit2gtk-driver and xvfb are needed (scripts/install-deps --web)")
    x = _Xvfb()
    options = WebKitGTKOptions()
    options.binary_location = str(minibrowser)
    options.add_argument("--automation")
    options.add_argument("--enable-write-console-messages-to-stdout=true")
    os.environ["DISPLAY"] = x.display  # the driver starts the browser with the environment it has
    d = WebKitGTK(executable_path=driver, options=options)
    d.osb_profile = None
    d.osb_x = x
    return d


def firefox():
    import bidi
    return bidi.Firefox()


def engine(name):
    """A fresh browser of the engine: 'chromium', 'firefox' or 'webkit'."""
    return {"chromium": chromium, "firefox": firefox, "webkit": webkit}[name]()


def viewport(d, width, height, ratio=1, mobile=False):
    """The page's viewport made width x height CSS pixels at `ratio` device pixels each (WebKit
    under Xvfb has a ratio of 1 alone). False where the engine cannot."""
    if hasattr(d, "execute_cdp_cmd"):
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": mobile})
    elif hasattr(d, "set_viewport"):
        d.set_viewport(width, height, ratio)
    else:
        if ratio != 1:
            return False
        # The window's size less its own bars is the viewport's.
        d.set_window_size(width, height)
        inner = d.execute_script("return [innerWidth, innerHeight]")
        d.set_window_size(2 * width - inner[0], 2 * height - inner[1])
    return True


def press(d, key):
    """A key pressed and released on the page (a character or a selenium Keys code)."""
    if hasattr(d, "press"):
        d.press(key)
    else:
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(d).send_keys(key).perform()


def click(d, element_id):
    if hasattr(d, "press"):
        d.click(element_id)
    else:
        d.find_element("id", element_id).click()


def tap(d, element_id):
    """A finger's tap on the middle of the element."""
    if hasattr(d, "press"):
        d.click(element_id, pointer="touch")
        return
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.interaction import POINTER_TOUCH
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    actions = ActionBuilder(d, mouse=PointerInput(POINTER_TOUCH, "finger"))
    actions.pointer_action.move_to(d.find_element("id", element_id)).pointer_down().pointer_up()
    actions.perform()


def enter_frame(d):
    if hasattr(d, "enter_frame"):
        d.enter_frame()
    else:
        d.switch_to.frame(d.find_element("tag name", "iframe"))


def leave_frame(d):
    if hasattr(d, "leave_frame"):
        d.leave_frame()
    else:
        d.switch_to.default_content()


def console(d):
    """The console's messages since the last call, or None where the engine's driver does not
    give them (WebKitWebDriver)."""
    if hasattr(d, "console"):
        return [text for _, text in d.console()]
    if hasattr(d, "execute_cdp_cmd"):
        return [e["message"] for e in d.get_log("browser")]
    return None


def console_errors(d):
    """The console's errors since the last look, or None where the driver does not give them."""
    if hasattr(d, "console"):
        return [text for level, text in d.console() if level == "error"]
    if hasattr(d, "execute_cdp_cmd"):
        return [e["message"] for e in d.get_log("browser") if e["level"] == "SEVERE"]
    return None


def preload(d, source):
    """A script run before the page's own in each document from now on; False where the
    engine's driver cannot."""
    if hasattr(d, "preload"):
        d.preload(source)
    elif hasattr(d, "execute_cdp_cmd"):
        d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": source})
    else:
        return False
    return True


class Pulse:
    """A PulseAudio daemon of the test's own on a null sink, for the engines that need a sound
    server to start an AudioContext (Firefox, WebKit); the browsers started after it use it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="osb-pulse-")
        socket_path = os.path.join(self.dir, "native")
        env = {**os.environ, "HOME": self.dir, "XDG_RUNTIME_DIR": self.dir}
        self.process = None
        if not shutil.which("pulseaudio"):
            return
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "-L", "module-null-sink sink_name=osb",
             "-L", f"module-native-protocol-unix socket={socket_path} auth-anonymous=1"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not os.path.exists(socket_path) and time.monotonic() < end:
            time.sleep(0.05)
        os.environ["PULSE_SERVER"] = "unix:" + socket_path

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
        os.environ.pop("PULSE_SERVER", None)
        shutil.rmtree(self.dir, ignore_errors=True)


def quit_engine(d):
    if hasattr(d, "osb_x"):
        d.quit()
        d.osb_x.stop()
    elif hasattr(d, "osb_profile"):
        close(d)
    else:
        d.quit()


ENGINES = [e for e in os.environ.get("OSB_ENGINES", "chromium firefox webkit").split()]
