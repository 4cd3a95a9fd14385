"""qoview's speed: in headless Chromium against a 32767-entry archive, the time
until the table and map are drawn and the longest frame while the table
scrolls; the server's time for a 320x200 PCX preview and for a hex page; its
peak resident set over a 1 GiB archive against a 1 KiB one.

    bench_qoview.py QOVIEW [WORK_DIR]

Every archive, picture and sound is made here, by the tests' support code."""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "qoview"))
import qoview_support as support  # noqa: E402

SCROLL = """
const done = arguments[arguments.length - 1];
const rows = document.getElementById('rows');
const frames = [];
let last = performance.now();
let step = 0;
function frame(now) {
  frames.push(now - last);
  last = now;
  rows.scrollTop += 997;
  if (++step < 240) requestAnimationFrame(frame); else done(frames.slice(2));
}
requestAnimationFrame(frame);
"""


def timed(viewer, path, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        status, _, _ = viewer.get(path)
        times.append(time.perf_counter() - start)
        assert status == 200
    return statistics.median(times) * 1000


def peak_rss(viewer, requests, big_download=None):
    for path in requests:
        assert viewer.get(path)[0] == 200
    if big_download:
        import http.client
        connection = http.client.HTTPConnection("127.0.0.1", viewer.port)
        connection.request("GET", "/%s/%s" % (viewer.token, big_download))
        response = connection.getresponse()
        while response.read(1 << 20):
            pass
        connection.close()
    with open("/proc/%d/status" % viewer.process.pid) as status:
        fields = dict(line.split(":", 1) for line in status)
    return int(fields["VmHWM"].split()[0]) / 1024


def main():
    support.QOVIEW = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qoview-bench-", dir=sys.argv[2] if len(sys.argv) > 2 else None)
    try:
        many = os.path.join(work, "many.res")
        with open(many, "wb") as out:
            out.write(support.raw_archive([(b"F%05d.DAT" % i, 3 + 22 * 32767 + i, 1)
                                           for i in range(32767)], bytes(32767)))
        title = support.palette_picture(320, 200, support.ega_colours(256 // 16 * 16))
        media = os.path.join(work, "media.res")
        with open(media, "wb") as out:
            out.write(support.archive([(b"TITLE.PCX", support.saved(title, "PCX")),
                                       (b"DATA.BIN", os.urandom(1 << 20))]))
        small = os.path.join(work, "small.res")
        with open(small, "wb") as out:
            out.write(support.archive([(b"A.BIN", bytes(1024 - 25))]))
        big = os.path.join(work, "big.res")
        with open(big, "wb") as out:
            out.write(support.raw_archive([(b"A.BIN", 25, (1 << 30) - 25)]))
            out.truncate(1 << 30)

        results = []
        with support.viewing(many, media) as viewer:
            driver = support.chromium(work)
            try:
                ready = []
                longest = []
                for _ in range(5):
                    driver.get(viewer.url)
                    for _ in range(200):
                        if driver.execute_script("return document.body.dataset.ready"):
                            break
                        time.sleep(0.01)
                    ready.append(driver.execute_script(
                        "return performance.getEntriesByName('qoview-ready')[0].startTime"))
                    longest.append(max(driver.execute_async_script(SCROLL)))
            finally:
                driver.quit()
            results.append(("page drawn, 32767 entries (median of 5)", statistics.median(ready),
                            "ms", "< 1000"))
            results.append(("longest frame scrolling the table (worst of 5 runs)", max(longest),
                            "ms", "<= 50"))
            results.append(("preview of a 320x200 PCX (median of 50)",
                            timed(viewer, "api/archives/1/entries/0/preview", 50), "ms", "< 20"))
            results.append(("hex page (median of 200)",
                            timed(viewer, "api/archives/1/entries/1/hex?page=7", 200), "ms",
                            "< 2"))
        requests = ["api/archives/0", "api/archives/0/entries/0/preview",
                    "api/archives/0/entries/0/hex"]
        rss = {}
        for name, path in (("1 KiB", small), ("1 GiB", big)):
            viewer = support.Viewer(path)
            rss[name] = peak_rss(viewer, requests, "api/archives/0/entries/0/file")
            viewer.stop()
        results.append(("peak RSS, 1 KiB archive", rss["1 KiB"], "MiB", ""))
        results.append(("peak RSS, 1 GiB archive (entry downloaded)", rss["1 GiB"], "MiB",
                        "within 2 MiB"))
        print("| measure | result | target |\n|---|---|---|")
        for what, value, unit, target in results:
            print("| %s | %.2f %s | %s |" % (what, value, unit, target))
        if rss["1 GiB"] - rss["1 KiB"] > 2:
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
