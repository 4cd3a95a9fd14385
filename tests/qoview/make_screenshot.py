"""Makes docs/qoview.png, the README's screenshot: the browser tests' demo
archive with the project's demo files, shown in headless Chromium.

    make_screenshot.py QOVIEW OUTPUT.png"""

import os
import sys
import tempfile

from PIL import Image

import qoview_support as support
import test_browser

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "examples", "demo")


def main():
    support.QOVIEW = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qoview-screenshot-")
    files = test_browser.demo_files()[:-1]
    for name in sorted(os.listdir(DEMO)):
        with open(os.path.join(DEMO, name), "rb") as demo:
            files.append((name.upper().encode()[:12], demo.read()))
    path = os.path.join(work, "demo.res")
    with open(path, "wb") as out:
        out.write(support.archive(files))
    with support.viewing(path) as viewer:
        driver = support.chromium(work)
        try:
            driver.set_window_size(1200, 760)
            test_browser.show_demo(driver, viewer.url)
            test_browser.select(driver, "TITLE.PCX")
            driver.save_screenshot(os.path.join(work, "shot.png"))
        finally:
            driver.quit()
    shot = Image.open(os.path.join(work, "shot.png")).convert("RGB")
    shot.quantize(64).save(sys.argv[2], optimize=True)


if __name__ == "__main__":
    main()
