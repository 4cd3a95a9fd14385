"""What qoview's tests share: resource files, pictures and sounds made by our
own code, a running qoview, and a headless Chromium."""

import contextlib
import http.client
import io
import os
import signal
import struct
import subprocess
import tempfile
import urllib.parse

QOVIEW = os.environ.get("QOVIEW", "qoview")


# ---- Resource files ----

def raw_archive(entries, data=b"", count=None):
    """A resource file of exactly `entries` (name bytes, offset, size), the
    directory's count `count` (their number by default), then `data`."""
    count = len(entries) if count is None else count
    out = struct.pack("<hB", count, 0)
    for name, offset, size in entries:
        out += name[:12].ljust(12, b"\0") + struct.pack("<ii", offset, size) + b"\0\0"
    return out + data


def archive(files):
    """A resource file that stores `files` (name bytes, data) in order."""
    offset = 3 + 22 * len(files)
    entries = []
    for name, data in files:
        entries.append((name, offset, len(data)))
        offset += len(data)
    return raw_archive(entries, b"".join(data for _, data in files))


# ---- Pictures and sounds ----

def palette_picture(width, height, colours, seed=1):
    """A paletted PIL picture with every colour of `colours` used."""
    from PIL import Image
    picture = Image.new("P", (width, height))
    flat = []
    for colour in colours:
        flat += list(colour)
    picture.putpalette(flat + [0] * (768 - len(flat)))
    pixels = [((x * 7 + y * 3 + seed) ^ (x // 4)) % len(colours)
              for y in range(height) for x in range(width)]
    picture.putdata(pixels)
    return picture


def ega_colours(count=16):
    return [((i * 53) % 256, (i * 101 + 40) % 256, (i * 29 + 90) % 256) for i in range(count)]


def saved(picture, kind):
    out = io.BytesIO()
    picture.save(out, kind)
    return out.getvalue()


def ilbm(picture):
    """An uncompressed ILBM (FORM ILBM: BMHD, CMAP, BODY in bit planes) of a
    paletted PIL picture of at most 256 colours."""
    width, height = picture.size
    palette = picture.getpalette()[:768]
    pixels = list(picture.getdata())
    planes = max(1, (max(pixels) + 1 - 1).bit_length())
    colours = 1 << planes
    row_bytes = ((width + 15) // 16) * 2
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, planes, 0, 0, 0, 0, 10, 11,
                       width, height)
    cmap = bytes(palette[:3 * colours]).ljust(3 * colours, b"\0")
    body = bytearray()
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        for plane in range(planes):
            line = bytearray(row_bytes)
            for x, value in enumerate(row):
                if value >> plane & 1:
                    line[x // 8] |= 0x80 >> (x % 8)
            body += line

    def chunk(kind, payload):
        return kind + struct.pack(">I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")

    inner = b"ILBM" + chunk(b"BMHD", bmhd) + chunk(b"CMAP", cmap) + chunk(b"BODY", bytes(body))
    return b"FORM" + struct.pack(">I", len(inner)) + inner


def voc(blocks):
    """A Creative Voice file of `blocks`: ("sound", rate, samples bytes),
    ("silence", rate, sample count), ("repeat", count), ("end repeat",)."""
    out = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, (~0x010A + 0x1234) & 0xFFFF)

    def time_constant(rate):
        return 256 - 1000000 // rate

    for block in blocks:
        kind = block[0]
        if kind == "sound":
            _, rate, samples = block
            payload = bytes([time_constant(rate), 0]) + samples
            out += bytes([1]) + struct.pack("<I", len(payload))[:3] + payload
        elif kind == "silence":
            _, rate, count = block
            out += bytes([3]) + struct.pack("<I", 3)[:3] + struct.pack("<HB", count - 1,
                                                                       time_constant(rate))
        elif kind == "repeat":
            out += bytes([6]) + struct.pack("<I", 2)[:3] + struct.pack("<H", block[1])
        elif kind == "end repeat":
            out += bytes([7]) + struct.pack("<I", 0)[:3]
    return out + b"\0"


def tone(count, period=20):
    """8-bit unsigned samples of a square wave."""
    return bytes(0xC0 if (i // period) % 2 else 0x40 for i in range(count))


def wav(rate, samples):
    """A mono 8-bit PCM RIFF WAVE."""
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
        struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


# ---- A running qoview ----

class Viewer:
    """qoview serving `paths` on a free port, ended with SIGTERM."""

    def __init__(self, *paths, extra=()):
        self.process = subprocess.Popen([QOVIEW, "--no-browser", *extra, "--", *paths],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url:
            self.process.wait(10)
            raise RuntimeError("qoview did not start: " + self.process.stderr.read())
        parts = urllib.parse.urlsplit(self.url)
        self.port = parts.port
        self.token = parts.path.strip("/")

    def get(self, path, host=None, token=True):
        """Status, headers and body of GET `path` (below the token's root)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        target = ("/" + self.token + "/" if token else "/") + path
        headers = {"Host": host} if host else {}
        connection.request("GET", target, headers=headers)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, body

    def stop(self):
        """Ends qoview with SIGTERM; its exit status and standard error."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(20)
        error = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        return status, error


@contextlib.contextmanager
def viewing(*paths):
    viewer = Viewer(*paths)
    try:
        yield viewer
    finally:
        viewer.stop()


# ---- Chromium ----

def chromium(download_dir):
    """A headless Chromium through chromium-driver, downloading into
    `download_dir`, with a profile of its own."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1280,860", "--autoplay-policy=no-user-gesture-required",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="qoview-chromium-")):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": download_dir,
        "download.prompt_for_download": False,
    })
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
