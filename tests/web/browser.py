"""The page in Debian's headless Chromium, driven through its WebDriver (chromium-driver and
python3-selenium), served from dist/ by a static server on 127.0.0.1, which serves the tests'
test_surface.js beside it: the page opened with ?test loads it and shows its state as
window.osb."""
import functools
import http.server
import os
import shutil
import tempfile
import threading
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


TEST_SURFACE = Path(__file__).parent / "test_surface.js"


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def translate_path(self, path):
        if path.split("?")[0] == "/" + TEST_SURFACE.name:
            return str(TEST_SURFACE)
        return super().translate_path(path)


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
