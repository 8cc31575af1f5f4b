#!/usr/bin/env python3
"""The web page in headless Chromium, driven over its DevTools protocol as a
user drives it: a picture into the file input, the settings changed, the
links taken. The snapshot and recording must be rastik's and vztape's for
the same picture and options, byte for byte; a broken file must give a
message and no links; another colour set must change the preview.

usage: page_test.py PAGE_FOLDER RASTIK VZTAPE [--shots FOLDER] [--time PICTURE]

--shots saves screenshots of the page; --time only reports how long the page
takes from the picture to the links (for bench/README.md), no checks.
Python's standard library only: the WebSocket client is the few lines below.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib


# --- the pictures the test makes (PNG without colour chunks) ---------------

def png_bytes(width, height, colour_type, rows, palette=None):
    """A PNG of 8-bit samples; rows are bytes objects, one per row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", bytes(palette))
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def photo_like(width, height, seed):
    """Smooth colour with some noise and a few edges: every method differs."""
    rnd = random.Random(seed)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r = (x * 255 // max(1, width - 1) + rnd.randrange(24)) & 255
            g = (y * 255 // max(1, height - 1) + rnd.randrange(24)) & 255
            b = 220 if (x // 40 + y // 30) % 3 == 0 else (x + y) * 120 // (width + height)
            row += bytes((r, g, b))
        rows.append(bytes(row))
    return rows


def fixtures(folder):
    """name -> path of every picture the page must match the command line on."""
    made = {}

    def put(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        made[name] = path

    put("garden.png", png_bytes(640, 480, 2, photo_like(640, 480, 1)))
    put("tiny.png", png_bytes(5, 3, 2, photo_like(5, 3, 2)))
    grey = [bytes((x * 3 + y * 2) & 255 for x in range(300)) for y in range(200)]
    put("grey steps.png", png_bytes(300, 200, 0, grey))
    palette = [c for i in range(16) for c in (i * 16, 255 - i * 16, (i * 53) & 255)]
    put("palette.png", png_bytes(150, 170, 3, [bytes((x // 10 + y // 12) % 16 for x in range(150))
                                                for y in range(170)], palette))
    # Alpha of 0 and 255 only: the browser's canvas keeps such pixels exact.
    rgba = [bytes(v for x in range(200) for v in ((x, y, 128, 0 if (x // 25 + y // 25) % 2 else 255)))
            for y in range(150)]
    put("holes.png", png_bytes(200, 150, 6, rgba))
    return made


def turned_jpeg(folder):
    """A 64 x 40 JPEG (ImageMagick's) with an EXIF orientation of 6 (turned a
    quarter clockwise to show it), or None without ImageMagick."""
    convert = shutil.which("convert")
    if convert is None:
        return None
    path = os.path.join(folder, "on its side.jpg")
    subprocess.run([convert, "-size", "64x40", "gradient:red-blue", "-strip", path], check=True)
    tiff = b"MM\0*" + struct.pack(">I", 8) + struct.pack(">H", 1) + struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0) + \
        struct.pack(">I", 0)
    app1 = b"Exif\0\0" + tiff
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
    return path


# --- a WebSocket client, enough for the DevTools protocol -------------------

class WebSocket:
    def __init__(self, url):
        assert url.startswith("ws://")
        host_port, path = url[5:].split("/", 1)
        host, port = host_port.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=120)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host_port, key))
                          .encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.sock.recv(4096)
        head, self.buffer = reply.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("no WebSocket: %r" % head)

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        while len(self.buffer) < n:
            more = self.sock.recv(1 << 20)
            if not more:
                raise RuntimeError("the browser closed the connection")
            self.buffer += more
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            if b0 & 0x0F in (1, 2, 0):
                message += payload
                if b0 & 0x80:
                    return message.decode()


class Page:
    """One tab of the browser, through its DevTools WebSocket."""

    def __init__(self, url):
        self.ws = WebSocket(url)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(self.ws.receive())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]

    def eval(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("in the page: %s" % json.dumps(result["exceptionDetails"])[:600])
        return result["result"].get("value")

    def wait_for(self, condition, seconds=60):
        """Waits until the expression is true in the page."""
        return self.eval("new Promise((done, fail) => { const start = performance.now(); const look = () => {"
                         " if (%s) done(true); else if (performance.now() - start > %d) fail('timed out');"
                         " else setTimeout(look, 5); }; look(); })" % (condition, seconds * 1000))

    def choose_file(self, path):
        made = self.eval("document.body.dataset.made || '0'")
        # The same file again is a change too.
        self.eval("document.body.dataset.state = 'picking'; document.getElementById('picture').value = ''")
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", nodeId=root, selector="#picture")["nodeId"]
        self.call("DOM.setFileInputFiles", nodeId=node, files=[path])
        self.wait_for("['ready', 'error'].includes(document.body.dataset.state)")
        return made

    def change(self, script):
        """Runs script (which sets form fields) and waits for the screen made after it."""
        made = self.eval("document.body.dataset.made")
        self.eval("(() => { %s; document.getElementById('settings').dispatchEvent(new Event('change')); })()"
                  % script)
        self.wait_for("document.body.dataset.made !== '%s' || document.body.dataset.state === 'error'" % made)

    def link_bytes(self, element_id):
        """The name and bytes of a download link, or None when it has none."""
        got = self.eval("(async () => { const a = document.getElementById('%s'); if (!a.href) return null;"
                        " const b = new Uint8Array(await (await fetch(a.href)).arrayBuffer()); let s = '';"
                        " for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192));"
                        " return [a.download, btoa(s)]; })()" % element_id)
        return None if got is None else (got[0], base64.b64decode(got[1]))

    def preview(self):
        return self.eval("document.getElementById('screen').toDataURL()")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))


# --- the browser and the server ---------------------------------------------

class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def serve(folder):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_browser(profile, url):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        sys.exit("chromium not found (Debian: apt-get install chromium)")
    process = subprocess.Popen([browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                "--remote-debugging-port=0", "--user-data-dir=" + profile,
                                "--window-size=1280,1400", url],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    for _ in range(600):
        if os.path.exists(port_file) and open(port_file).read().count("\n") >= 1:
            break
        time.sleep(0.05)
    else:
        process.kill()
        sys.exit("chromium gave no DevTools port")
    port = open(port_file).read().split("\n")[0]
    for _ in range(200):
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port))
        pages = [t for t in targets if t["type"] == "page"]
        if pages:
            return process, Page(pages[0]["webSocketDebuggerUrl"])
        time.sleep(0.05)
    process.kill()
    sys.exit("chromium opened no page")


# --- the checks ----------------------------------------------------------------

# The page's settings, as a script that sets the form, and the command
# line's options for them; the first are the page's first settings.
SETTINGS = [
    ("", ["-p", "-l"]),
    ("document.getElementById('set').value = '1'", ["-p", "-c1", "-l"]),
    ("document.querySelector('[name=screen][value=graphics]').checked = true;"
     "document.getElementById('set').value = '0'; document.getElementById('method').value = '2';"
     "document.querySelector('[name=proportions][value=\"1\"]').checked = true", ["-c0", "-ddiffuse", "-afit", "-l"]),
    ("document.querySelector('[name=screen][value=text]').checked = true;"
     "document.querySelector('[name=proportions][value=\"2\"]').checked = true;"
     "document.getElementById('inverted').checked = true", ["-t", "-acrop", "-l"]),
    ("document.querySelector('[name=screen][value=best]').checked = true;"
     "document.getElementById('set').value = '-1'; document.getElementById('method').value = '3';"
     "document.getElementById('loader').checked = false; document.getElementById('inverted').checked = false;"
     "document.querySelector('[name=proportions][value=\"0\"]').checked = true", ["-p", "-dsearch"]),
    # The controls' sliders and the place of crop.
    ("document.getElementById('brightness').value = '20'; document.getElementById('saturation').value = '0.5'",
     ["-p", "-dsearch", "-i20", "-s0.5"]),
    ("document.querySelector('[name=proportions][value=\"2\"]').checked = true;"
     "document.getElementById('place').value = 'top'; document.getElementById('gamma').value = '1.5';"
     "document.getElementById('contrast').value = '1.3'",
     ["-p", "-dsearch", "-acrop-top", "-g1.5", "-n1.3", "-i20", "-s0.5"]),
]
RESET = ("document.getElementById('settings').reset()")


def command_line_outputs(rastik, vztape, picture, options, inverted, work):
    """The snapshot and recording the programs make of picture."""
    folder = tempfile.mkdtemp(dir=work)
    name = os.path.basename(picture)
    shutil.copy(picture, os.path.join(folder, name))
    stem = os.path.splitext(name)[0]
    subprocess.run([rastik, "-q", *options, name], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([vztape, *(["-i"] if inverted else []), stem + ".vz"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, stem + ".vz"), "rb") as f, open(os.path.join(folder, stem + ".wav"), "rb") as g:
        return (stem + ".vz", f.read()), (stem + ".wav", g.read())


def check_same(page, expected, what, failures):
    for element, want in zip(("download-vz", "download-wav"), expected):
        got = page.link_bytes(element)
        if got is None:
            failures.append("%s: no %s link" % (what, element))
        elif got[0] != want[0]:
            failures.append("%s: %s is named %s, not %s" % (what, element, got[0], want[0]))
        elif got[1] != want[1]:
            first = next((i for i, (a, b) in enumerate(zip(got[1], want[1])) if a != b), min(len(got[1]), len(want[1])))
            failures.append("%s: %s differs from the command line's at byte %d (%d bytes, not %d)"
                            % (what, element, first, len(got[1]), len(want[1])))


def run_checks(page, args, work):
    failures = []
    pictures = fixtures(work)
    shots = args.shots
    for name, path in pictures.items():
        page.eval(RESET)
        page.choose_file(path)
        if page.eval("document.body.dataset.state") != "ready":
            failures.append("%s: %s" % (name, page.eval("document.getElementById('message').textContent")))
            continue
        # The picture with every setting of the table on the first fixture,
        # with the first settings on the others.
        for script, options in SETTINGS if name == "garden.png" else SETTINGS[:1]:
            before = page.preview()
            if script:
                page.change(script)
            inverted = page.eval("document.getElementById('inverted').checked")
            what = "%s with %s" % (name, " ".join(options))
            check_same(page, command_line_outputs(args.rastik, args.vztape, path, options, inverted, work), what,
                       failures)
            if script and page.preview() == before and options != ["-p", "-dsearch"]:
                failures.append("%s: the preview did not change" % what)
            if shots and name == "garden.png":
                page.screenshot(os.path.join(shots, "page-%s.png" % "".join(options).replace("-", "_")))
                if not script:  # and as a phone shows it
                    page.call("Emulation.setDeviceMetricsOverride", width=400, height=1600, deviceScaleFactor=1,
                              mobile=True)
                    page.screenshot(os.path.join(shots, "page-phone.png"))
                    page.call("Emulation.setDeviceMetricsOverride", width=1280, height=1400, deviceScaleFactor=1,
                              mobile=False)
    # Another set changes the preview (and the sheet follows).
    page.eval(RESET)
    page.choose_file(pictures["garden.png"])
    before = page.preview()
    page.change("document.getElementById('set').value = '1'")
    if page.preview() == before:
        failures.append("colour set 1: the preview is as with set 0")
    # The page's player holds the recording: as long as its samples.
    seconds = page.eval("new Promise((done) => { const a = document.getElementById('recording');"
                        " const look = () => isFinite(a.duration) && a.duration > 0 ? done(a.duration)"
                        " : setTimeout(look, 10); look(); })")
    wav = page.link_bytes("download-wav")[1]
    if abs(seconds - (len(wav) - 44) / 2 / 44100) > 0.01:
        failures.append("the player's recording lasts %.3f s, not %.3f s" % (seconds, (len(wav) - 44) / 88200))
    # A click on one of -p's candidates takes its set and method.
    made = page.eval("document.body.dataset.made")
    clicked = page.eval("(() => { const f = [...document.querySelectorAll('#sheet figure')]"
                        ".find((f) => f.textContent.startsWith('set 1, none')); if (f) f.click(); return !!f; })()")
    if not clicked:
        failures.append("the sheet holds no candidate of set 1 without dithering")
    else:
        page.wait_for("document.body.dataset.made !== '%s'" % made)
        check_same(page, command_line_outputs(args.rastik, args.vztape, pictures["garden.png"], ["-c1", "-dnone", "-l"],
                                              False, work), "the candidate set 1, none", failures)
    # A JPEG whose EXIF orientation says it lies on its side is taken upright.
    turned = turned_jpeg(work)
    if turned is None:
        print("note: no ImageMagick convert, the EXIF orientation is not checked")
    else:
        page.choose_file(turned)
        message = page.eval("document.getElementById('message').textContent")
        if "40 x 64 pixels" not in message:
            failures.append("a JPEG of 64 x 40 turned by its EXIF orientation: %r" % message)
    # A broken file: a message, no links.
    broken = os.path.join(work, "broken.png")
    with open(broken, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + b"not a picture at all" * 10)
    page.choose_file(broken)
    message = page.eval("document.getElementById('message').textContent")
    if page.eval("document.body.dataset.state") != "error" or "broken.png" not in message:
        failures.append("broken file: the message is %r" % message)
    for element in ("download-vz", "download-wav"):
        if page.link_bytes(element) is not None:
            failures.append("broken file: %s still links a file" % element)
    if shots:
        page.screenshot(os.path.join(shots, "page-broken.png"))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("rastik")
    parser.add_argument("vztape")
    parser.add_argument("--shots")
    parser.add_argument("--time")
    args = parser.parse_args()
    args.rastik = os.path.abspath(args.rastik)
    args.vztape = os.path.abspath(args.vztape)
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="rastik-web-")
    server = serve(os.path.abspath(args.page))
    url = "http://127.0.0.1:%d/index.html" % server.server_address[1]
    browser, page = start_browser(os.path.join(work, "profile"), url)
    try:
        page.call("Page.enable")
        page.call("Emulation.setDeviceMetricsOverride", width=1280, height=1400, deviceScaleFactor=1, mobile=False)
        page.wait_for("document.readyState === 'complete'")
        if args.time:
            for run in range(3):
                page.eval(RESET)
                page.choose_file(os.path.abspath(args.time))
                print("run %d: picture to links %s ms (of it the screen %s ms)"
                      % (run + 1, page.eval("document.body.dataset.pictureMs"),
                         page.eval("document.body.dataset.madeMs")))
            for script, options in SETTINGS[1:] + SETTINGS[1:2]:
                page.change(script)
                print("%s: the screen again in %s ms" % (" ".join(options), page.eval("document.body.dataset.madeMs")))
            return 0
        failures = run_checks(page, args, work)
    finally:
        browser.kill()
        browser.wait()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    print("web page: %s" % ("failed" if failures else "every check passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
