#!/usr/bin/env python3
"""Opens the phone remote's page in headless Chromium at a phone's size, as a phone would, and
checks it against the running program:

  remote_phone.py ADDRESS CODE OUTPUT.png

ADDRESS is the page's one-time pairing address (http://127.0.0.1:PORT/?pair=...), CODE the API's
bearer code (the two lines of the file QL_REMOTE_ADDRESS_FILE names). The page must
show the line being spoken (the one GET /api/state names); a tap on "pause / resume" must pause
the running prompter (GET /api/state then says "paused"; a prompter that stopped at the end of
its script is first set going with the same button). Saves a screenshot of the page at 390×844.
Chromium is driven through its remote debugging protocol; the WebSocket client is the few lines
below, as Python's standard library has none."""
import base64
import contextlib
import ctypes
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

WIDTH, HEIGHT = 390, 844
PR_SET_PDEATHSIG = 1


class DevTools:
    """A WebSocket client for one DevTools target (text frames, masked, unfragmented)."""

    def __init__(self, address):
        url = urllib.parse.urlparse(address)
        self.sock = socket.create_connection((url.hostname, url.port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {url.path} HTTP/1.1\r\nHost: {url.hostname}:{url.port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self._recv()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("DevTools refused the WebSocket: " + head.decode(errors="replace"))
        self.next_id = 0

    def _recv(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise RuntimeError("DevTools closed the connection")
        return chunk

    def _send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = bytes([0x81, 0x80 | n])
        elif n < 1 << 16:
            head = bytes([0x81, 0x80 | 126]) + struct.pack(">H", n)
        else:
            head = bytes([0x81, 0x80 | 127]) + struct.pack(">Q", n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def _message(self):
        while True:
            if len(self.buffer) >= 2:
                n, offset = self.buffer[1] & 0x7F, 2
                if n == 126 and len(self.buffer) >= 4:
                    n, offset = struct.unpack(">H", self.buffer[2:4])[0], 4
                elif n == 127 and len(self.buffer) >= 10:
                    n, offset = struct.unpack(">Q", self.buffer[2:10])[0], 10
                if n < 126 or offset > 2:
                    if len(self.buffer) >= offset + n:
                        payload = self.buffer[offset:offset + n]
                        self.buffer = self.buffer[offset + n:]
                        return json.loads(payload)
            self.buffer += self._recv()

    def call(self, method, **params):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = self._message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")


def api_state(address, code):
    url = urllib.parse.urlparse(address)
    request = urllib.request.Request(f"http://{url.hostname}:{url.port}/api/state",
                                     headers={"Authorization": "Bearer " + code})
    with urllib.request.urlopen(request, timeout=10) as reply:
        return json.loads(reply.read())


def wait_for(what, condition, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError(f"{what} did not happen within {seconds} s")


def ends_with_parent():
    """In a child before it runs: it gets SIGTERM when this process ends, however it ends."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


@contextlib.contextmanager
def phone_page(address):
    """Headless Chromium at a phone's size with ADDRESS open: its page's DevTools client."""
    profile = tempfile.mkdtemp(prefix="remote-phone-")
    chromium = subprocess.Popen(
        ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", f"--user-data-dir={profile}",
         f"--window-size={WIDTH},{HEIGHT}", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=ends_with_parent)
    try:
        browser = None
        for line in chromium.stderr:
            found = re.search(r"DevTools listening on (ws://\S+)", line)
            if found:
                browser = found.group(1)
                break
        if not browser:
            raise RuntimeError("Chromium did not start its remote debugging")
        port = urllib.parse.urlparse(browser).port
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as reply:
            pages = [t for t in json.loads(reply.read()) if t["type"] == "page"]
        page = DevTools(pages[0]["webSocketDebuggerUrl"])
        page.call("Emulation.setDeviceMetricsOverride", width=WIDTH, height=HEIGHT, deviceScaleFactor=2,
                  mobile=True)
        page.call("Emulation.setTouchEmulationEnabled", enabled=True)
        page.call("Page.enable")
        page.call("Page.navigate", url=address)
        yield page
    finally:
        chromium.terminate()
        try:
            chromium.wait(10)
        except subprocess.TimeoutExpired:
            chromium.kill()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    address, code, output = sys.argv[1], sys.argv[2], sys.argv[3]
    with phone_page(address) as page:
        # With a voice to follow (REMOTE_PHONE_VOICE=1), the prompter must be tracking it and the
        # spoken line must move on while the page is open.
        if os.environ.get("REMOTE_PHONE_VOICE") == "1":
            def spoken_now():
                state = api_state(address, code)
                if "simulated" in state["state"] or state["spokenLine"] < 0:
                    return None
                return state["lines"][state["spokenLine"]]
            first = wait_for("the prompter following the voice", spoken_now, 60)
            moved = wait_for("the spoken line moving on with the voice",
                             lambda: (now := spoken_now()) and now != first and now, 60)
            print(f"the voice moved the spoken line from {first!r} to {moved!r}")

        # The live line: what the page marks is the line the prompter names.
        def same_line():
            shown = page.evaluate("(document.querySelector('#text p.spoken') || {}).textContent || ''")
            state = api_state(address, code)
            spoken = state["lines"][state["spokenLine"]] if state["spokenLine"] >= 0 else None
            return shown and shown == spoken and shown
        line = wait_for("the page showing the line being spoken", same_line)
        print(f"the page shows the spoken line: {line!r}")
        if page.evaluate("location.search") != "":
            raise RuntimeError("the pairing token stayed in the page's address")
        if page.evaluate("document.cookie") != "":
            raise RuntimeError("the page set a cookie")

        def tap_play():
            box = json.loads(page.evaluate("JSON.stringify(document.getElementById('play').getBoundingClientRect())"))
            x, y = box["x"] + box["width"] / 2, box["y"] + box["height"] / 2
            for kind in ("mousePressed", "mouseReleased"):
                page.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

        def state_now(paused):
            state = api_state(address, code)["state"]
            return state.startswith("paused") == paused and state

        # A short script may have been read to its end, which shows as paused; a tap that only
        # "pauses" a stopped prompter proves nothing, so the button first sets it going.
        before = api_state(address, code)["state"]
        if before.startswith("paused"):
            tap_play()
            before = wait_for("the prompter going on", lambda: state_now(False))
            print(f"play pressed: the prompter went on: {before!r}")
        tap_play()
        after = wait_for("the prompter pausing", lambda: state_now(True))
        print(f"pause pressed: the prompter went from {before!r} to {after!r}")
        wait_for("the page showing the pause",
                 lambda: page.evaluate("document.getElementById('state').textContent").startswith("paused"))
        time.sleep(0.5)
        shot = page.call("Page.captureScreenshot", format="png")
        with open(output, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        print(output)
        return 0


if __name__ == "__main__":
    sys.exit(main())
