"""qoview's HTTP interface through a real client: the token and Host checks,
each endpoint, hostile names and media, and an archive replaced while served."""

import io
import json
import os
import signal
import socket
import subprocess
import zipfile

import pytest
from PIL import Image

import qoview_support as support

PICTURE = support.palette_picture(32, 20, support.ega_colours())
PCX = support.saved(PICTURE, "PCX")
VOC = support.voc([("sound", 11025, support.tone(2000)), ("silence", 11025, 1000),
                   ("repeat", 1), ("sound", 11025, support.tone(500)), ("end repeat",)])
TEXT = b"\xc9\xcd\xbb\x01 \\ \r\nnext\nlone LF\r"
HOSTILE_NAMES = [b"<script>", b"a\"b'c", b"\x01\x85\x9b\x7f\\"]


def lossless(name):
    return name.decode("latin-1")


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return tmp_path_factory.mktemp("qoview-http")


@pytest.fixture(scope="module")
def served(folder):
    """One viewer over the archives that the tests read."""
    files = [(b"TITLE.PCX", PCX), (b"HELP.TXT", TEXT), (b"BOOM.VOC", VOC),
             (b"ODD.TXT", b"first"), (b"PAGES.DAT", bytes(range(256)) * 17),
             (b"ODD.TXT", b"second"), (b"BAD/NAME", b"x"), (b"BEHIND.TXT", b"y")]
    plain = folder / "plain.res"
    plain.write_bytes(support.archive(files))
    hostile = folder / "hostile.res"
    hostile.write_bytes(support.archive([(name, b"n") for name in HOSTILE_NAMES]))
    media = [(b"SHORT.PCX", PCX[:40]), (b"HUGE.PCX", PCX[:8] + b"\xff\xff\xff\xff" + PCX[12:]),
             (b"HUGE.BMP", b"BM" + b"\0" * 16 + b"\xff\xff\xff\x7f" * 2 + b"\x01\0\x18\0" + b"\0" * 30),
             (b"SHORT.VOC", VOC[:30]), (b"NOISE.VOC", b"Creative Voice File\x1a" + b"\xff" * 64),
             (b"NOISE.WAV", b"RIFF\xff\xff\xff\x7fWAVEfmt \x10\0\0\0" + b"\xff" * 40),
             # 159 bit planes: SDL2_image's ILBM reader reads far past its buffer.
             (b"PLANES.LBM", bytes.fromhex(
                 "464f524d00000050494c424d424d48440000001400080005000000009f018f09"
                 "00000a0b00080005434d41500000000c00285a3573776af2949f57b1424f4459"
                 "00000014a50033005a006600a500cc005a009900a500329f018f00"))]
    broken = folder / "broken.res"
    broken.write_bytes(support.archive(media))
    # One entry of 1 GiB whose data pass the end of the file: zero fill.
    tail = support.raw_archive([(b"BIG.DAT", 25, 1 << 30)], b"0123456789")
    (folder / "zero-fill.res").write_bytes(tail)
    viewer = support.Viewer(str(plain), str(hostile), str(broken), str(folder / "zero-fill.res"))
    yield viewer, files, media
    status, error = viewer.stop()
    assert (status, error) == (0, ""), error


def get_json(viewer, path):
    status, headers, body = viewer.get(path)
    assert status == 200, body
    assert headers["content-type"] == "application/json; charset=utf-8"
    return json.loads(body)


def test_only_the_token_and_the_loopback_host_are_answered(served):
    viewer = served[0]
    port = viewer.port
    cases = [  # path, whether it carries the token, Host, status
        ("", True, None, 200),
        ("api/archives", True, "localhost:%d" % port, 200),
        ("", False, None, 403),
        ("api/archives", False, None, 403),
        (viewer.token[:-1] + "/api/archives", False, None, 403),
        (viewer.token + "x/api/archives", False, None, 403),
        ("api/archives", True, "evil.example:%d" % port, 403),
        ("api/archives", True, "127.0.0.1:%d" % (port + 1), 403),
        ("api/archives", True, "127.0.0.1", 403),
    ]
    for path, token, host, expected in cases:
        status, _, _ = viewer.get(path, host=host, token=token)
        assert status == expected, (path, token, host)


def test_page_is_built_in_and_allows_only_its_own_scripts(served):
    viewer = served[0]
    status, headers, page = viewer.get("")
    assert status == 200 and headers["content-type"].startswith("text/html")
    assert b'<script src="viewer.js"' in page and b"<script>" not in page
    policy = headers["content-security-policy"]
    assert "script-src 'self'" in policy and "default-src 'none'" in policy
    assert "unsafe-inline" not in policy and "http" not in policy
    assert headers["x-content-type-options"] == "nosniff"
    status, headers, script = viewer.get("viewer.js")
    assert status == 200 and headers["content-type"].startswith("text/javascript")
    assert b"function" in script
    assert viewer.get("nothing-here")[0] == 404


def test_summary_holds_the_check_and_every_entry_with_its_state(served):
    viewer, files, _ = served
    listed = get_json(viewer, "api/archives")
    assert [archive["name"] for archive in listed] == [
        "plain.res", "hostile.res", "broken.res", "zero-fill.res"]
    summary = get_json(viewer, "api/archives/0")
    check = summary["check"]
    assert check["verdict"] == "stops" and check["stop"]["index"] == 6
    assert check["replacements"] == [{"index": 5, "replaces": 3}]
    rows = summary["entries"]
    assert [row[0] for row in rows] == list(range(len(files)))
    assert [(row[7], row[8]) for row in rows] == [
        ("written", None), ("written", None), ("written", None), ("replaced", 5),
        ("written", None), ("written", None), ("stop", check["stop"]["message"]),
        ("behind", None)]
    assert rows[6][1] == "" and check["stop"]["message"]
    offset = 3 + 22 * len(files)
    for row, (name, data) in zip(rows, files):
        assert row[2] == lossless(name)
        assert (row[3], row[4], row[5], row[6]) == (offset, len(data), len(data), 0)
        offset += len(data)
    assert get_json(viewer, "api/archives/3")["check"]["verdict"] == "truncated"
    assert viewer.get("api/archives/9")[0] == 404
    assert viewer.get("api/archives/0/entries/99/preview")[0] == 404


def test_hostile_stored_names_come_back_as_lossless_json_text(served):
    viewer = served[0]
    _, headers, body = viewer.get("api/archives/1")
    assert headers["content-type"] == "application/json; charset=utf-8"
    # No byte of a name reaches the response raw: controls are escaped, the
    # rest is UTF-8.
    body.decode("utf-8")
    assert b"\x01" not in body and b"<script>" not in body.replace(b'"<script>"', b"")
    rows = json.loads(body)["entries"]
    assert [row[2] for row in rows] == [lossless(name) for name in HOSTILE_NAMES]


def test_picture_is_the_source_pixels_as_png_with_its_palette(served):
    preview = get_json(served[0], "api/archives/0/entries/0/preview")
    image = preview["image"]
    assert (preview["kind"], image["format"], image["width"], image["height"]) == (
        "image", "PCX", 32, 20)
    png = __import__("base64").b64decode(image["png"].split(",", 1)[1])
    shown = Image.open(io.BytesIO(png)).convert("RGB")
    assert list(shown.getdata()) == list(PICTURE.convert("RGB").getdata())
    palette = Image.open(io.BytesIO(PCX)).getpalette()
    assert image["palette"] == ["#%02x%02x%02x" % tuple(palette[i:i + 3])
                                for i in range(0, len(palette), 3)]


def test_text_is_code_page_437_with_dos_glyphs_and_cr_lf_lines(served):
    preview = get_json(served[0], "api/archives/0/entries/1/preview")
    assert preview["kind"] == "text"
    assert preview["text"] == {"text": "╔═╗☺ \\ \nnext◙lone LF♪", "cut": False}


def test_voc_of_several_blocks_plays_as_wav(served):
    viewer = served[0]
    preview = get_json(viewer, "api/archives/0/entries/2/preview")
    sound = preview["sound"]
    rate = 1000000 / (256 - (256 - 1000000 // 11025))
    assert sound["format"] == "VOC"
    assert sound["seconds"] == pytest.approx((2000 + 1000 + 500) / rate, abs=0.002)
    status, headers, wav = viewer.get("api/archives/0/entries/2/sound.wav")
    assert status == 200 and headers["content-type"] == "audio/wav"
    assert wav[:4] == b"RIFF" and wav[8:12] == b"WAVE"
    data = int.from_bytes(wav[40:44], "little")
    assert data == len(wav) - 44
    assert data / (sound["rate"] * sound["channels"] * 2) == pytest.approx(sound["seconds"])


def test_hex_pages(served):
    viewer, files, _ = served
    data = files[4][1]
    first = get_json(viewer, "api/archives/0/entries/4/hex")
    assert (first["offset"], first["length"], first["pages"]) == (0, len(data), 2)
    assert first["hex"] == data[:4096].hex()
    second = get_json(viewer, "api/archives/0/entries/4/hex?page=1")
    assert (second["offset"], second["hex"]) == (4096, data[4096:].hex())
    assert viewer.get("api/archives/0/entries/4/hex?page=2")[0] == 404
    assert viewer.get("api/archives/0/entries/4/hex?page=x")[0] == 404


def test_hostile_or_cut_media_say_so_and_the_server_goes_on(served):
    viewer, _, media = served
    for index, (name, _) in enumerate(media):
        preview = get_json(viewer, "api/archives/2/entries/%d/preview" % index)
        assert preview["kind"] in ("image", "sound"), name
        assert preview.get("error"), name
        assert "image" not in preview and "sound" not in preview, name
    assert viewer.get("api/archives/2/entries/3/sound.wav")[0] == 422
    assert get_json(viewer, "api/archives/0/entries/0/preview")["image"]["width"] == 32


def test_zero_filled_gibibyte_costs_one_page(served):
    viewer = served[0]
    preview = get_json(viewer, "api/archives/3/entries/0/preview")
    assert preview["length"] == 1 << 30 and "text" not in preview
    last = get_json(viewer, "api/archives/3/entries/0/hex?page=%d" % ((1 << 30) // 4096 - 1))
    assert last["hex"] == "00" * 4096
    first = get_json(viewer, "api/archives/3/entries/0/hex")
    assert first["hex"].startswith(b"0123456789".hex() + "00")


def test_download_is_the_bytes_qorun_writes_under_its_name(served):
    viewer, files, _ = served
    status, headers, body = viewer.get("api/archives/0/entries/0/file")
    assert status == 200 and body == PCX
    assert headers["content-disposition"] == 'attachment; filename="TITLE.PCX"'
    assert viewer.get("api/archives/0/entries/6/file")[0] == 404  # refused name
    # The archive ends 10 bytes into the entry's data: the rest are zeros.
    connection = __import__("http.client").client.HTTPConnection("127.0.0.1", viewer.port)
    connection.request("GET", "/%s/api/archives/3/entries/0/file" % viewer.token)
    response = connection.getresponse()
    assert int(response.getheader("Content-Length")) == 1 << 30
    assert response.read(4096) == b"0123456789" + bytes(4086)
    connection.close()


def test_zip_of_all_or_of_the_chosen(served):
    viewer, files, _ = served
    status, headers, body = viewer.get("api/archives/0/zip")
    assert status == 200 and headers["content-disposition"] == 'attachment; filename="plain.zip"'
    with zipfile.ZipFile(io.BytesIO(body)) as made:
        assert made.namelist() == ["TITLE.PCX", "HELP.TXT", "BOOM.VOC", "PAGES.DAT", "ODD.TXT"]
        assert made.read("ODD.TXT") == b"second"  # the later entry of the name
        assert all(info.compress_type == zipfile.ZIP_STORED for info in made.infolist())
    status, _, body = viewer.get("api/archives/0/zip?entries=4,0,3")
    with zipfile.ZipFile(io.BytesIO(body)) as made:
        assert made.namelist() == ["TITLE.PCX", "ODD.TXT", "PAGES.DAT"]
        assert made.read("ODD.TXT") == b"first" and made.read("PAGES.DAT") == files[4][1]
    assert viewer.get("api/archives/0/zip?entries=6")[0] == 404
    assert viewer.get("api/archives/0/zip?entries=1,x")[0] == 404
    status, _, body = viewer.get("api/archives/0/zip?entries=")
    with zipfile.ZipFile(io.BytesIO(body)) as made:
        assert status == 200 and made.namelist() == []


def test_archive_replaced_or_cut_while_served(tmp_path):
    replaced = tmp_path / "replaced.res"
    cut = tmp_path / "cut.res"
    for path in (replaced, cut):
        path.write_bytes(support.archive([(b"A.TXT", b"old bytes"), (b"B.PCX", PCX)]))
    with support.viewing(str(replaced), str(cut)) as viewer:
        update = tmp_path / "update.res"
        update.write_bytes(support.archive([(b"Z.TXT", b"new")]))
        os.replace(update, replaced)
        # The file opened is the one served.
        assert viewer.get("api/archives/0/entries/0/file")[2] == b"old bytes"
        assert get_json(viewer, "api/archives/0")["entries"][1][1] == "B.PCX"
        # Cut in place: its reads give less or fail, and the server goes on.
        os.truncate(cut, 30)
        assert viewer.get("api/archives/1/entries/1/preview")[0] in (200, 500)
        status, _, body = viewer.get("api/archives/1/entries/1/hex")
        assert status in (200, 500)
        assert get_json(viewer, "api/archives")[1]["name"] == "cut.res"


def run(*arguments):
    return subprocess.run([support.QOVIEW, *arguments], capture_output=True, text=True, timeout=30)


def test_command_line(tmp_path):
    assert run("--version").stdout == "qoview %s\n" % os.environ["QORUN_VERSION"]
    shown = run("--help")
    assert shown.returncode == 0 and "--no-browser" in shown.stdout and "--port" in shown.stdout
    for arguments in ([], ["--bogus", "a.res"], ["--port", "0", "a.res"], ["--port", "x", "a.res"]):
        failed = run(*arguments)
        assert failed.returncode == 2 and failed.stderr.startswith("qoview: "), arguments
    missing = run("--no-browser", str(tmp_path / "missing.res"))
    assert missing.returncode == 1
    assert missing.stderr == "qoview: %s: No such file or directory\n" % (tmp_path / "missing.res")
    path = tmp_path / "a.res"
    path.write_bytes(support.archive([(b"A.TXT", b"a")]))
    # Ctrl-C ends it as SIGTERM does, cleanly.
    interrupted = support.Viewer(str(path))
    interrupted.process.send_signal(signal.SIGINT)
    assert interrupted.process.wait(10) == 0 and interrupted.stop() == (0, "")
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        busy = run("--no-browser", "--port", str(taken.getsockname()[1]), str(path))
    assert busy.returncode == 1 and busy.stderr.startswith("qoview: 127.0.0.1:")
