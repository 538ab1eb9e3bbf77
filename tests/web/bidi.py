"""A small WebDriver BiDi client for Debian's firefox-esr, which speaks BiDi on its
--remote-debugging-port (geckodriver is not packaged): the few calls the page's tests make of a
driver, in the form of selenium's (get, execute_script, get_screenshot_as_base64, title)."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

import websocket  # python3-websocket


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _value(remote):
    """A BiDi RemoteValue as Python."""
    kind, value = remote["type"], remote.get("value")
    if kind in ("undefined", "null"):
        return None
    if kind == "number":
        return {"NaN": float("nan"), "Infinity": float("inf"), "-Infinity": float("-inf"),
                "-0": 0}.get(value, value) if isinstance(value, str) else value
    if kind in ("string", "boolean"):
        return value
    if kind == "array":
        return [_value(v) for v in value]
    if kind == "object":
        return {k if isinstance(k, str) else _value(k): _value(v) for k, v in value}
    return value


class Firefox:
    def __init__(self, width=1024, height=900, prefs=None):
        self.profile = tempfile.mkdtemp(prefix="osb-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in {"browser.shell.checkDefaultBrowser": False,
                                "datareporting.policy.dataSubmissionEnabled": False,
                                "app.update.disabledForTesting": True,
                                "media.autoplay.default": 0,  # the page's sound may play
                                **(prefs or {})}.items():
                f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        port = _free_port()
        binary = os.environ.get("FIREFOX") or shutil.which("firefox-esr") or shutil.which("firefox")
        if not binary:
            raise SystemExit("firefox-esr is needed (scripts/install-deps --web)")
        self.process = subprocess.Popen(
            [binary, "--headless", "--no-remote", f"--remote-debugging-port={port}",
             "--profile", self.profile, f"--width={width}", f"--height={height}", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 30
        while True:
            try:
                self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}/session", timeout=60,
                                                      suppress_origin=True)
                break
            except (OSError, websocket.WebSocketException):
                if time.monotonic() > end:
                    raise
                time.sleep(0.2)
        self.next_id = 0
        self.events = []
        self.call("session.new", {"capabilities": {}})
        self.context = self.call("browsingContext.getTree", {})["contexts"][0]["context"]
        self.call("session.subscribe", {"events": ["log.entryAdded"]})

    def call(self, method, params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("type") == "event" or "method" in message:
                self.events.append(message)
                continue
            if message.get("id") != self.next_id:
                continue
            if message.get("type") == "error" or "error" in message:
                raise RuntimeError(f"{method}: {message.get('error')}: {message.get('message')}")
            return message["result"]

    def get(self, url):
        self.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def execute_script(self, body, *args):
        result = self.call("script.callFunction", {
            "functionDeclaration": f"async function() {{ {body} }}", "awaitPromise": True,
            "target": {"context": self.context}, "resultOwnership": "none",
            "arguments": [{"type": "string", "value": str(a)} for a in args]})
        if result.get("type") == "exception":
            raise RuntimeError(result["exceptionDetails"].get("text"))
        return _value(result["result"])

    def _centre(self, element_id):
        x, y = self.execute_script(f"const r = document.getElementById('{element_id}').getBoundingClientRect(); "
                                   "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
        return x, y

    def press(self, key):
        """A key pressed and released (a character, or a WebDriver key code such as Keys.ESCAPE)."""
        self.call("input.performActions", {"context": self.context, "actions": [
            {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": key},
                                                          {"type": "keyUp", "value": key}]}]})

    def click(self, element_id, pointer="mouse"):
        """A click (or a finger's tap) on the middle of the element."""
        x, y = self._centre(element_id)
        self.call("input.performActions", {"context": self.context, "actions": [
            {"type": "pointer", "id": pointer, "parameters": {"pointerType": pointer}, "actions": [
                {"type": "pointerMove", "x": x, "y": y}, {"type": "pointerDown", "button": 0},
                {"type": "pointerUp", "button": 0}]}]})
        self.call("input.releaseActions", {"context": self.context})

    def enter_frame(self):
        """Into the page's first frame; leave_frame() comes back."""
        self.top = self.context
        self.context = self.call("browsingContext.getTree", {"root": self.context})["contexts"][0]["children"][0]["context"]

    def leave_frame(self):
        self.context = self.top

    def preload(self, source):
        """A script run before the page's own in every document from now on."""
        self.call("script.addPreloadScript", {"functionDeclaration": f"() => {{ {source} }}"})

    @property
    def title(self):
        return self.execute_script("return document.title")

    def set_viewport(self, width, height, ratio=1):
        self.call("browsingContext.setViewport", {"context": self.context,
                                                  "viewport": {"width": width, "height": height},
                                                  "devicePixelRatio": ratio})

    def get_screenshot_as_base64(self):
        return self.call("browsingContext.captureScreenshot", {"context": self.context})["data"]

    def console(self):
        """The console's entries since the last call: (level, text)."""
        self.execute_script("return 0")  # takes in the events sent so far
        entries = [(e["params"].get("level"), e["params"].get("text"))
                   for e in self.events if e.get("method") == "log.entryAdded"]
        self.events = []
        return entries

    def quit(self):
        try:
            self.call("session.end", {})
        except Exception:  # noqa: BLE001 - the browser may have gone already
            pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)
