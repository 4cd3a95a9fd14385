"""qoview in headless Chromium: one browser and one viewer for the module,
over a demo archive of pictures, text and sound made by our own code."""

import os
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import qoview_support as support

PICTURE = support.palette_picture(40, 25, support.ega_colours())
PICTURES = {  # name: (bytes, the pixels shown)
    "TITLE.PCX": support.saved(PICTURE, "PCX"),
    "LOGO.LBM": support.ilbm(PICTURE),
    "MAP.GIF": support.saved(PICTURE, "GIF"),
    "FONT.BMP": support.saved(PICTURE, "BMP"),
    "SKY.TGA": support.saved(PICTURE.convert("RGB"), "TGA"),
}
HELP = (b"\xc9\xcd\xcd\xbb\r\n\xba\x01 \xba\r\n\xc8\xcd\xcd\xbc\r\n")
VOC_SAMPLES = (3000, 2000, 1500)  # sound, silence, sound
VOC_RATE = 1000000 / (256 - (256 - 1000000 // 11025))


def demo_files():
    """The demo archive's files, in order: also the README's screenshot."""
    voc = support.voc([("sound", 11025, support.tone(VOC_SAMPLES[0])),
                       ("silence", 11025, VOC_SAMPLES[1]), ("repeat", 1),
                       ("sound", 11025, support.tone(VOC_SAMPLES[2], 9)), ("end repeat",)])
    return ([(name.encode(), data) for name, data in PICTURES.items()] +
            [(b"HELP.TXT", HELP), (b"BOOM.VOC", voc), (b"<b>X</b>", b"hostile name")])


def show_demo(driver, url):
    """Opens the page and waits for the table and the map."""
    driver.get(url)
    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.body.dataset.ready"))


@pytest.fixture(scope="module")
def session(tmp_path_factory):
    folder = tmp_path_factory.mktemp("qoview-browser")
    downloads = folder / "downloads"
    downloads.mkdir()
    demo = folder / "demo.res"
    demo.write_bytes(support.archive(demo_files()))
    many = folder / "many.res"
    many.write_bytes(support.raw_archive([(b"F%05d.DAT" % i, 0, 0) for i in range(32767)]))
    viewer = support.Viewer(str(demo), str(many))
    driver = support.chromium(str(downloads))
    try:
        show_demo(driver, viewer.url)
        yield driver, viewer, downloads
    finally:
        driver.quit()
        status, error = viewer.stop()
        assert (status, error) == (0, ""), error


def shown_rows(driver):
    return [row for row in driver.find_elements(By.CSS_SELECTOR, "#rows .row") if row.is_displayed()]


def select(driver, name):
    """Clicks the row of `name` and waits for its preview."""
    for row in shown_rows(driver):
        if row.find_elements(By.CSS_SELECTOR, "span")[2].text == name:
            row.find_elements(By.CSS_SELECTOR, "span")[1].click()
            break
    else:
        raise AssertionError(name + " is not in the table")
    WebDriverWait(driver, 10).until(
        lambda d: d.find_element(By.ID, "preview").get_attribute("data-kind") and
        name in d.find_element(By.ID, "preview-title").text and
        not d.find_element(By.ID, "preview").text.startswith("Reading"))


def test_table_shows_every_entry_with_names_as_text(session):
    driver, _, _ = session
    cells = [[cell.text for cell in row.find_elements(By.CSS_SELECTOR, "span")[1:4]]
             for row in shown_rows(driver)]
    files = demo_files()
    assert [c[0] for c in cells] == [str(i) for i in range(len(files))]
    assert [c[2] for c in cells] == [name.decode() for name, _ in files]
    assert driver.find_elements(By.CSS_SELECTOR, "#rows b") == []
    assert "ok" not in driver.find_element(By.CSS_SELECTOR, "#verdict .badge").text


@pytest.mark.parametrize("name", list(PICTURES))
def test_picture_shows_the_source_pixels_and_its_palette(session, name):
    driver, _, _ = session
    select(driver, name)
    picture = driver.find_element(By.ID, "picture")
    assert picture.get_attribute("data-width") == "40"
    # The shown picture read back through a canvas at its own size.
    pixels = driver.execute_script("""
        const picture = document.getElementById('picture');
        const canvas = document.createElement('canvas');
        canvas.width = picture.naturalWidth; canvas.height = picture.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(picture, 0, 0);
        return Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data);""")
    expected = list(PICTURE.convert("RGBA").tobytes())
    assert pixels == expected
    assert driver.execute_script(
        "return getComputedStyle(document.getElementById('picture')).imageRendering") == "pixelated"
    swatches = [s.get_attribute("data-colour")
                for s in driver.find_elements(By.CSS_SELECTOR, "#palette .swatch")]
    if name == "SKY.TGA":
        assert swatches == []
        return
    colours = support.ega_colours()
    assert swatches[:16] == ["#%02x%02x%02x" % colour for colour in colours]
    shown = driver.execute_script(
        "return getComputedStyle(document.querySelector('#palette .swatch:nth-child(2)')).backgroundColor")
    assert shown == "rgb(%d, %d, %d)" % colours[1]


def test_text_shows_the_dos_glyphs(session):
    driver, _, _ = session
    select(driver, "HELP.TXT")
    text = driver.find_element(By.CSS_SELECTOR, "#preview pre.dos").text
    assert text.splitlines() == ["╔══╗", "║☺ ║", "╚══╝"]


def test_voc_plays_for_its_duration(session):
    driver, _, _ = session
    select(driver, "BOOM.VOC")
    duration = WebDriverWait(driver, 10).until(lambda d: d.execute_script(
        "const a = document.getElementById('sound'); return a.readyState >= 1 && a.duration"))
    assert duration == pytest.approx(sum(VOC_SAMPLES) / VOC_RATE, abs=0.005)
    played = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const audio = document.getElementById('sound');
        audio.muted = true;
        audio.play().then(() => done('playing'), (error) => done(String(error)));""")
    assert played == "playing"


def test_map_has_a_bar_per_entry_and_a_click_selects_it(session):
    driver, _, _ = session
    canvas = driver.find_element(By.ID, "map-canvas")
    assert canvas.get_attribute("data-bars") == str(len(demo_files()))
    for index in (6, 2):
        centre = driver.execute_script("return window.qoview.barCentre(arguments[0])", index)
        box = driver.execute_script("return arguments[0].getBoundingClientRect()", canvas)
        ActionChains(driver).move_to_element_with_offset(
            canvas, centre["x"] - box["left"] - box["width"] / 2,
            centre["y"] - box["top"] - box["height"] / 2).click().perform()
        WebDriverWait(driver, 5).until(lambda d: d.find_element(By.ID, "preview-title").text.startswith("#%d " % index))
        chosen = driver.find_elements(By.CSS_SELECTOR, '#rows .row[aria-selected="true"]')
        assert [row.get_attribute("data-index") for row in chosen] == [str(index)]


def test_filter_narrows_the_table(session):
    driver, _, _ = session
    field = driver.find_element(By.ID, "filter")
    for text, expected in (("*.?CX", ["TITLE.PCX"]), ("gif", ["MAP.GIF"]),
                           ("<b>", ["<b>X</b>"]), ("", [name.decode() for name, _ in demo_files()])):
        field.clear()
        if text:
            field.send_keys(text)
        else:
            driver.execute_script("arguments[0].dispatchEvent(new Event('input'))", field)
        names = [row.find_elements(By.CSS_SELECTOR, "span")[3].text for row in shown_rows(driver)]
        assert names == expected, text


def test_download_gives_the_exact_bytes(session):
    driver, _, downloads = session
    select(driver, "LOGO.LBM")
    driver.find_element(By.ID, "download").click()
    target = downloads / "LOGO.LBM"
    deadline = time.time() + 10
    while not (target.exists() and target.read_bytes() == PICTURES["LOGO.LBM"]):
        assert time.time() < deadline, os.listdir(downloads)
        time.sleep(0.05)


def test_32767_entries_render_only_the_rows_on_screen(session):
    driver, viewer, _ = session
    driver.find_element(By.ID, "filter").clear()
    driver.find_elements(By.CSS_SELECTOR, "#archives button")[1].click()
    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.body.dataset.ready") == "1")
    assert driver.find_element(By.ID, "count").text == "32767 of 32767 entries"
    assert driver.find_element(By.ID, "map-canvas").get_attribute("data-bars") == "32767"
    driver.execute_script("const rows = document.getElementById('rows'); rows.scrollTop = rows.scrollHeight;")
    WebDriverWait(driver, 5).until(lambda d: "32766" in [r.find_elements(By.CSS_SELECTOR, "span")[1].text
                                                           for r in shown_rows(d)])
    assert len(driver.find_elements(By.CSS_SELECTOR, "#rows .row")) < 100
    driver.find_elements(By.CSS_SELECTOR, "#archives button")[0].click()
    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.body.dataset.ready") == "0")
