"""The workbench page in headless Chromium against the built-in virtual reader: open it with the
printed address, read the card, edit a block, change access bits through the editor (and see
the refusal of inconsistent bits), run the purse, download a dump and compare it with the one
`tovi dump` makes of the same card. Screenshots at two widths go to TOVI_SCREENSHOTS."""

import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from api_test import start_sim, stop_process, tovi
from workbench_client import TOVI, Workbench

CHROMIUM = os.environ.get("TOVI_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("TOVI_CHROMEDRIVER", "/usr/bin/chromedriver")
SKIP = 77  # ctest's SKIP_RETURN_CODE for this test


def browser_or_skip():
    """Selenium and Chromium, or a clear message: a skip when TOVI_SKIP_BROWSER=1 asked for
    none, a failure otherwise (a missing browser must not pass for a working page)."""
    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.path.exists(p)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    if not missing:
        return
    message = "browser tests: missing %s" % ", ".join(missing)
    if os.environ.get("TOVI_SKIP_BROWSER") == "1":
        print("SKIPPED (TOVI_SKIP_BROWSER=1): " + message)
        sys.exit(SKIP)
    print(message + " (install chromium chromium-driver python3-selenium, or set "
          "TOVI_SKIP_BROWSER=1 to skip)")
    sys.exit(1)


browser_or_skip()

from selenium import webdriver  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WAIT = 60  # seconds: generous, the machine is shared


def start_browser(profile, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1366,1900"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    # A page may save more than one file (the log exported twice) without a question.
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads, "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1})
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


class PageTools(unittest.TestCase):
    """A workbench, a browser and the helpers that drive the page."""

    UNPACED = False  # the reader at the line rate, unless a test class needs none

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tovi-ui-browser-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.card = os.path.join(self.scratch, "card.mfd")
        self.downloads = os.path.join(self.scratch, "downloads")
        os.mkdir(self.downloads)
        self.shots = os.environ.get("TOVI_SCREENSHOTS", os.path.join(self.scratch, "shots"))
        os.makedirs(self.shots, exist_ok=True)
        environment = dict(os.environ, TOVI_SIM_UNPACED="1") if self.UNPACED else None
        # The browser trades the code.
        self.bench = Workbench("--card", self.card, ui_args=self.ui_args(), exchange=False,
                               env=environment)
        self.addCleanup(self.bench.stop)
        self.driver = start_browser(os.path.join(self.scratch, "profile"), self.downloads)
        self.addCleanup(self.driver.quit)
        # The page re-renders as results come in: an element found just before may be gone by
        # the time it is read, and is then found again.
        self.wait = WebDriverWait(self.driver, WAIT,
                                  ignored_exceptions=[StaleElementReferenceException])

    def ui_args(self):
        """What follows `tovi ui`: the built-in reader alone unless a test class drives more."""
        return ("--no-open",)

    def by_id(self, name):
        return self.driver.find_element(By.ID, name)

    def read(self, get):
        """get(), found and read again when a re-render replaced an element in between."""
        return self.wait.until(lambda d: (get(),))[0]

    def text_of(self, name):
        return self.read(lambda: self.by_id(name).text)

    def attribute_of(self, element, name):
        """The attribute `name` of element(), read as read() does."""
        return self.read(lambda: element().get_attribute(name))

    def row_text(self, block):
        return self.read(lambda: self.block_row(block).text)

    def row_class(self, block):
        return self.attribute_of(lambda: self.block_row(block), "class")

    def wait_text(self, name, predicate, what):
        try:
            self.wait.until(lambda d: predicate(d.find_element(By.ID, name).text))
        except Exception:
            self.fail("%s: #%s says %r" % (what, name, self.text_of(name)))
        return self.text_of(name)

    def shoot(self, name, width, height=1900):
        self.driver.set_window_size(width, height)
        time.sleep(0.3)  # let the layout settle at the new width
        self.driver.save_screenshot(os.path.join(self.shots, name))

    def viewport(self, width, height, shot):
        """The page at exactly width x height CSS pixels: where the map and the tools end."""
        d = self.driver
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        time.sleep(0.3)  # let the layout settle
        d.execute_script("window.scrollTo(0, 0)")
        facts = d.execute_script("""
            const card = document.getElementById('card').getBoundingClientRect();
            // The tools' box from the tools themselves: narrow, their column lends them out.
            const boxes = [...document.querySelector('.tools').children]
                .map(t => t.getBoundingClientRect()).filter(r => r.height > 0);
            const tools = {top: Math.min(...boxes.map(r => r.top)),
                           right: Math.max(...boxes.map(r => r.right))};
            return {card_bottom: card.bottom, tools_top: tools.top, tools_right: tools.right,
                    page_overflow: document.documentElement.scrollWidth
                                   - document.documentElement.clientWidth,
                    sideways: document.scrollingElement.scrollWidth
                              - document.scrollingElement.clientWidth,
                    scrolling_sectors: [...document.querySelectorAll('.sector')]
                        .filter(s => s.scrollWidth > s.clientWidth + 1).map(s => s.dataset.sector)};""")
        d.save_screenshot(os.path.join(self.shots, shot))
        d.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        return facts

    def block_row(self, block):
        return self.driver.find_element(By.CSS_SELECTOR, 'tr[data-block="%d"]' % block)

    def confirm(self, title_part, press="confirm-ok"):
        self.wait.until(lambda d: d.find_element(By.ID, "confirm").get_attribute("open"))
        title = self.text_of("confirm-title")
        self.assertIn(title_part, title)
        body = self.text_of("confirm-body")
        self.by_id(press).click()
        return body

    def tool(self, name):
        """Opens one of the tools beside the map (one is open at a time)."""
        tool = self.by_id(name + "-tool")
        if not tool.get_attribute("open"):
            tool.find_element(By.TAG_NAME, "summary").click()
        self.wait.until(lambda d: tool.get_attribute("open"))

    def type_into(self, name, text):
        field = self.by_id(name)
        field.clear()
        field.send_keys(text)



class Page(PageTools):
    def test_the_workbench(self):
        d = self.driver
        d.get(self.bench.address)
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))
        # The code left the address for a per-tab session the page sends as a header: no cookie.
        self.assertEqual(d.current_url, self.bench.origin + "/")
        self.assertEqual(d.execute_script("return document.cookie"), "")
        self.assertEqual(self.text_of("reader-name"), "the built-in virtual reader")

        # Every control has a name a screen reader can say.
        unnamed = d.execute_script("""
            return [...document.querySelectorAll('input, select, button')].filter(e =>
              !e.labels?.length && !e.getAttribute('aria-label') && !e.textContent.trim())
              .map(e => e.id || e.outerHTML);""")
        self.assertEqual(unnamed, [])

        # A whole-card read can be cancelled on its way.
        self.by_id("read-card").click()
        self.wait_text("read-status", lambda t: t.startswith("reading sector"), "read under way")
        self.by_id("cancel-read").click()
        self.wait_text("read-status", lambda t: t == "cancelled", "cancelled read")
        self.assertIn("Read the card", self.text_of("card"))
        self.wait_text("busy", lambda t: t == "Reader idle", "the reader free again")

        # Read the whole card: progress to the end, every readable block shown.
        self.by_id("read-card").click()
        self.wait_text("read-status", lambda t: "readable blocks read" in t, "card read")
        self.assertEqual(self.text_of("read-status"), "63 of 63 readable blocks read")
        self.assertEqual(self.attribute_of(lambda: self.by_id("read-progress"), "value"), "16")
        self.assertIn("UID 1A2B3C4D", self.text_of("card-uid"))
        self.assertIn("trailer", self.row_class(7))
        self.assertIn("manufacturer", self.row_class(0))

        # Edit a block: pick it, see a bad value refused as typed, confirm old and new.
        self.block_row(9).find_element(By.TAG_NAME, "button").click()
        # Its words are in the side panel. Key B is readable under the transport bits: the card
        # refuses every access with it, as `tovi acl` says.
        chosen = self.text_of("chosen")
        self.assertIn("code 000: read key A; write key A; increment key A; decrement key A",
                      chosen)
        self.assertNotIn("key A or B", chosen)
        self.assertIn("Key B can be read, so it is data", chosen)
        self.assertIn("Key B can be read", self.read(lambda: self.driver.find_element(
            By.CSS_SELECTOR, '[data-sector="2"] h3').text))
        self.assertEqual(self.attribute_of(lambda: self.by_id("block-data"), "value"), "00" * 16)
        # Key B is not offered there: the read is refused in the page, with the reason.
        Select(self.by_id("block-key-type")).select_by_visible_text("B")
        self.by_id("block-read").click()
        self.wait_text("block-message", lambda t: t.startswith("Not with key B in sector 2"),
                       "key B")
        Select(self.by_id("block-key-type")).select_by_visible_text("A")
        self.type_into("block-data", "12345")
        self.assertEqual(self.attribute_of(lambda: self.by_id("block-data"), "aria-invalid"),
                         "true")
        self.type_into("block-data", "48656C6C6F2C20636172642100000000")
        self.by_id("block-write").click()
        body = self.confirm("Write block 9")
        self.assertIn("old", body)
        self.wait.until(lambda d: "Hello, card!" in self.block_row(9).text)
        # The keyboard alone: Escape leaves the confirmation without writing.
        self.type_into("block-data", "FF" * 16)
        self.by_id("block-data").send_keys(Keys.ENTER)
        self.wait.until(lambda d: d.find_element(By.ID, "confirm").get_attribute("open"))
        d.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.wait.until(lambda d: not d.find_element(By.ID, "confirm").get_attribute("open"))
        self.assertIn("Hello, card!", self.row_text(9))

        # Access bits through the editor: it starts from the sector's bits, and the digits
        # follow the choices, the trailer's first.
        self.tool("access")
        self.assertIn("Sector 1 holds FF078069", self.text_of("access-from"))
        self.assertIn("Key B can be read", self.text_of("access-trailer-words"))
        self.by_id("access-next").click()
        self.assertIn("Key B can be read", self.text_of("access-note"))
        self.by_id("access-back").click()
        self.type_into("access-sector", "1")
        Select(self.by_id("access-code-3")).select_by_value("3")
        self.wait.until(lambda d: d.find_element(By.ID, "access-bits").get_attribute("value")
                        == "7F078869")
        encoded = subprocess.run([TOVI, "acl", "--encode", "0", "0", "0", "3"],
                                 capture_output=True, text=True).stdout.strip()
        self.assertEqual(encoded, "7F078869")
        # Inconsistent bits are refused, as `tovi access` refuses them.
        self.type_into("access-bits", "FF077069")
        self.wait_text("access-verdict", lambda t: t.startswith("Refused"), "inconsistent bits")
        self.assertIn("inconsistent", self.text_of("access-verdict"))
        self.assertFalse(self.read(lambda: self.by_id("access-write").is_enabled()))
        self.shoot("workbench-access-refused.png", 1366)
        # Bits that freeze the trailer want an explicit confirmation.
        self.by_id("access-next").click()
        self.type_into("access-bits", "FF0F0069")
        self.wait_text("access-verdict", lambda t: t.startswith("Needs your confirmation"),
                       "freezing bits")
        self.by_id("access-write").click()
        self.confirm("access bits of sector 1", press="confirm-cancel")
        # Back to the chosen bits, and written.
        self.type_into("access-bits", "7F078869")
        self.wait_text("access-verdict", lambda t: t.startswith("These bits can be written"),
                       "chosen bits")
        self.by_id("access-write").click()
        body = self.confirm("access bits of sector 1")
        self.assertIn("FF078069 → 7F078869", body)
        self.wait_text("access-message", lambda t: "7F078869" in t, "access write")
        self.wait.until(lambda d: "bits 7F078869" in d.find_element(
            By.CSS_SELECTOR, '[data-sector="1"] h3').text)

        # The purse: init, subtract, and the block shows as a value.
        self.tool("value")
        self.type_into("value-block", "5")
        self.type_into("value-amount", "100")
        d.find_element(By.CSS_SELECTOR, '#value-form button[data-op="init"]').click()
        self.wait_text("value-result", lambda t: t == "block 5: 100 (tovi layout)", "value init")
        self.type_into("value-amount", "30")
        d.find_element(By.CSS_SELECTOR, '#value-form button[data-op="sub"]').click()
        self.wait_text("value-result", lambda t: t == "block 5: 70 (tovi layout)", "value sub")
        self.wait.until(lambda d: "= 70" in self.row_text(5))
        self.assertIn("value 70 in the tovi layout",
                      self.attribute_of(lambda: self.block_row(5), "title"))
        self.assertIn("value", self.row_class(5))

        # The log shows the frames and what they mean, and can be filtered.
        self.tool("log")
        self.assertIn("read block", self.text_of("log"))
        self.type_into("log-filter", "authenticate")
        shown = [r.text for r in d.find_elements(By.CSS_SELECTOR, "#log tbody tr") if r.is_displayed()]
        self.assertTrue(shown and all("authenticate" in r.lower() for r in shown), shown[:5])
        self.type_into("log-filter", "")

        # Read again and save the card as a dump.
        self.by_id("read-card").click()
        self.wait_text("read-status", lambda t: t.endswith("readable blocks read")
                       and "reading" not in t, "second read")
        # A laptop's screen: the whole card and the tools in view at once, no block scrolled.
        fit = self.viewport(1366, 900, "workbench-1366x900.png")
        self.assertLessEqual(fit["card_bottom"], 900, fit)
        self.assertLessEqual(fit["tools_right"], 1366, fit)
        self.assertGreaterEqual(fit["tools_top"], 0, fit)
        self.assertEqual(fit["scrolling_sectors"], [], fit)
        narrow = self.viewport(420, 900, "workbench-420.png")
        self.assertEqual(narrow["scrolling_sectors"], [], narrow)
        self.assertLessEqual(narrow["page_overflow"], 0, narrow)
        # The tools come before the map, not thousands of pixels below it.
        self.assertLess(narrow["tools_top"], 400, narrow)
        self.shoot("workbench-wide.png", 1366)
        self.shoot("workbench-docs.png", 1280, 760)  # the one docs/ shows
        self.shoot("workbench-narrow.png", 420, 2400)
        overflow = d.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        self.assertLessEqual(overflow, 0, "the page scrolls sideways at 420 px")
        self.driver.set_window_size(1366, 1900)
        self.tool("files")
        self.by_id("download-card").click()
        saved = os.path.join(self.downloads, "card-1A2B3C4D.mfd")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(saved), os.listdir(self.downloads))
        with open(saved, "rb") as f:
            downloaded = f.read()

        # Open a dump that differs in one byte, and see the diff highlight it.
        changed = bytearray(downloaded)
        changed[9 * 16 + 5] ^= 0x20
        other = os.path.join(self.scratch, "other.mfd")
        with open(other, "wb") as f:
            f.write(bytes(changed))
        self.by_id("open-file").send_keys(other)
        self.wait_text("file-status", lambda t: t.startswith("other.mfd opened"), "open a dump")
        self.by_id("diff").click()
        self.wait_text("file-status", lambda t: "differ" in t, "diff")
        self.assertEqual(self.text_of("file-status"), "1 blocks differ: 9")
        self.assertIn("differs", self.row_class(9))
        marked = self.read(lambda: [m.text for m in self.block_row(9).find_elements(
            By.CSS_SELECTOR, ".hex span.changed")])
        self.assertEqual(marked, ["2C"])
        self.assertNotIn("differs", self.row_class(8))
        # The file's bytes stand under the card's, the differing one marked.
        theirs = self.read(lambda: [m.text for m in self.driver.find_element(
            By.CSS_SELECTOR, 'tr[data-file-block="9"]').find_elements(
            By.CSS_SELECTOR, ".hex span.changed")])
        self.assertEqual(theirs, ["0C"])
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "tr.file-bytes")), 1)

        # The same card, dumped by the command line once the workbench has saved it.
        code, err = self.bench.stop()
        self.assertEqual(code, 0, err)
        expected = os.path.join(self.scratch, "expected.mfd")
        result = subprocess.run([TOVI, "--card", self.card, "dump", "-o", expected],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(expected, "rb") as f:
            self.assertEqual(downloaded, f.read())
        self.assertEqual(downloaded[9 * 16:10 * 16], b"Hello, card!\0\0\0\0")


    def open_page(self):
        self.driver.get(self.bench.address)
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))

    def test_a_restore_from_an_opened_dump(self):
        d = self.driver
        self.open_page()
        self.by_id("read-card").click()
        self.wait_text("read-status", lambda t: "readable blocks read" in t, "card read")
        # A dump of another card: text in sector 1, a pattern in sector 3.
        dump = bytearray()
        for block in range(64):
            if block % 4 == 3:
                dump += bytes.fromhex("FF" * 6 + "FF078069" + "FF" * 6)
            elif block == 4:
                dump += b"Restored, page!\0"
            else:
                dump += bytes([block]) * 16
        source = os.path.join(self.scratch, "source.mfd")
        with open(source, "wb") as f:
            f.write(bytes(dump))
        self.tool("restore")
        self.assertFalse(self.read(lambda: self.by_id("restore-go").is_enabled()))
        self.by_id("restore-file").send_keys(source)
        self.wait_text("restore-status", lambda t: "is the dump to restore" in t, "dump opened")
        self.by_id("restore-plan").click()
        self.wait_text("restore-status", lambda t: t.startswith("Tick the sectors"), "planned")
        plan = self.text_of("restore-plan-view")
        self.assertIn("source.mfd onto card 1A2B3C4D", plan)
        self.assertIn("Block 0 holds the serial number and is never written", plan)
        self.assertNotIn("--", plan)  # the page's words, not the command line's
        # Sector 0 has blocks 1 and 2 to write; every sector is ticked where something changes.
        self.by_id("restore-none").click()
        self.assertFalse(self.read(lambda: self.by_id("restore-go").is_enabled()))
        for sector in (1, 3):
            d.find_element(By.CSS_SELECTOR,
                           '#restore-plan-view input[data-sector="%d"]' % sector).click()
        self.assertEqual(self.text_of("restore-go"), "Restore 2 sectors…")
        # The plan fits beside the map on a laptop, and in the narrow layout.
        fit = self.viewport(1366, 900, "workbench-restore-plan-1366x900.png")
        self.assertLessEqual(fit["tools_right"], 1366, fit)
        narrow = self.viewport(420, 900, "workbench-restore-plan-420.png")
        self.assertLessEqual(narrow["page_overflow"], 0, narrow)
        self.by_id("restore-go").click()
        body = self.confirm("Restore 2 sectors")
        self.assertIn("6 blocks of source.mfd onto card 1A2B3C4D, sectors 1, 3", body)
        self.wait_text("restore-status", lambda t: t.startswith("6 blocks written"), "restored")
        result = self.text_of("restore-plan-view")
        self.assertIn("Sector 1: written 4, 5, 6", result)
        self.assertIn("Sector 3: written 12, 13, 14", result)
        # Every page hears of it: the map shows the file's bytes, sector 2 as it was.
        self.wait.until(lambda d: "Restored, page!" in self.row_text(4))
        self.assertIn("0D" * 16, self.row_text(13).replace(" ", ""))
        self.assertIn("00" * 16, self.row_text(8).replace(" ", ""))
        self.viewport(1366, 900, "workbench-restore-done-1366x900.png")
        # Read back from the card itself, and from the card file the workbench kept.
        self.tool("block")
        self.type_into("block-number", "5")
        self.by_id("block-read").click()
        self.wait.until(lambda d: d.find_element(By.ID, "block-data").get_attribute("value")
                        == "05" * 16)
        code, err = self.bench.stop()
        self.assertEqual(code, 0, err)
        for block, data in [(4, b"Restored, page!\0".hex().upper()), (14, "0E" * 16),
                            (9, "00" * 16)]:
            out = subprocess.run([TOVI, "--card", self.card, "--json", "read", str(block)],
                                 capture_output=True, text=True)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertIn(data, out.stdout)

    def test_two_tabs_see_each_others_writes(self):
        d = self.driver
        self.open_page()
        # The first tab shows the card, so that its map has a row 8 to bring up to date.
        self.by_id("read-card").click()
        self.wait_text("read-status", lambda t: t.endswith("readable blocks read"), "card read")
        self.assertIn("00" * 16, "".join(self.row_text(8).split()))
        first = d.current_window_handle
        self.by_id("another-page").click()
        self.wait.until(lambda d: len(d.window_handles) == 2)
        second = [h for h in d.window_handles if h != first][0]
        d.switch_to.window(second)
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready")
                        == "true")
        # Each tab has a session of its own, and no cookie.
        secrets = []
        for handle in (first, second):
            d.switch_to.window(handle)
            secrets.append(d.execute_script("return sessionStorage.getItem('tovi-session')"))
            self.assertEqual(d.execute_script("return document.cookie"), "")
        self.assertNotEqual(secrets[0], secrets[1])
        self.assertTrue(all(secrets))

        # The first tab asks to write block 8 and waits at the confirmation.
        d.switch_to.window(first)
        self.type_into("block-number", "8")
        self.type_into("block-data", "0A" * 16)
        self.by_id("block-write").click()
        self.wait.until(lambda d: d.find_element(By.ID, "confirm").get_attribute("open"))
        self.assertIn(" ".join(["00"] * 16), " ".join(self.text_of("confirm-body").split()))
        # The second tab writes block 8 meanwhile.
        d.switch_to.window(second)
        self.type_into("block-number", "8")
        self.type_into("block-data", "0B" * 16)
        self.by_id("block-write").click()
        self.confirm("Write block 8")
        self.wait_text("block-message", lambda t: t == "block 8 written",
                       "the second tab's write")
        # The first tab's question now shows the card's bytes as "old".
        d.switch_to.window(first)
        self.wait_text("confirm-body", lambda t: " ".join(["0B"] * 16) in " ".join(t.split()),
                       "the new old bytes in the first tab")
        self.assertIn("Another page wrote this block", self.text_of("confirm-body"))
        # Its map shows the second tab's bytes too, without a read of its own.
        self.wait.until(lambda d: "0B" * 16 in "".join(self.row_text(8).split()))
        self.shoot("workbench-two-tabs.png", 1366, 900)
        self.by_id("confirm-ok").click()
        self.wait_text("block-message", lambda t: t == "block 8 written",
                       "the first tab's write")
        d.switch_to.window(second)
        self.by_id("block-read").click()
        self.wait.until(lambda d: d.find_element(By.ID, "block-data").get_attribute("value")
                        == "0A" * 16)

    def test_a_server_on_another_port_learns_nothing(self):
        """Cookies are not kept apart by port: a server of another user on another port of
        127.0.0.1 sees every cookie of the workbench, and may plant one. There is none to see,
        and a planted one changes nothing."""
        d = self.driver
        self.open_page()
        secret = d.execute_script("return sessionStorage.getItem('tovi-session')")
        self.assertRegex(secret, "^[0-9a-f]{64}$")
        seen, reports = [], []
        port = self.bench.port

        class Other(http.server.BaseHTTPRequestHandler):
            def log_message(self, *_):
                pass

            def do_GET(self):
                seen.append((self.path, str(self.headers)))
                body = OTHER_PAGE.replace("WORKBENCH", str(port)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                # Planted for the workbench's host, as a cookie of the old name would be.
                self.send_header("Set-Cookie", "tovi_session_%d=planted; Path=/" % port)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                seen.append((self.path, str(self.headers)))
                reports.append(json.loads(self.rfile.read(int(self.headers["Content-Length"]))))
                self.send_response(204)
                self.end_headers()

        other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Other)  # a free port
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.addCleanup(other.server_close)
        self.addCleanup(other.shutdown)
        d.execute_script("window.open(arguments[0], '_blank')",
                         "http://127.0.0.1:%d/" % other.server_address[1])
        deadline = time.monotonic() + WAIT
        while not reports and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(reports, "the other server's page reported nothing")
        report = reports[0]
        # Its page read nothing of the workbench's, and its calls were refused.
        self.assertEqual(report["storage"], None)
        for name in ("state", "with_header", "write"):
            self.assertTrue(report[name].startswith("failed"), report)
        for path, headers in seen:
            for text in (secret, self.bench.code):
                self.assertNotIn(text, path + headers)
        # The workbench still works, planted cookie and all, after a reload too.
        self.assertIn("tovi_session_%d=planted" % port,
                      "; ".join(c["name"] + "=" + c["value"] for c in d.get_cookies()))
        d.refresh()
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready")
                        == "true")
        self.type_into("block-number", "4")
        self.by_id("block-read").click()
        self.wait.until(lambda d: d.find_element(By.ID, "block-data").get_attribute("value")
                        == "00" * 16)


class Readers(PageTools):
    """Two readers in one workbench: the built-in one and a tovi-sim with another card; the
    picker switches the page, its map among them, between the two."""

    UNPACED = True
    SECOND_UID = "0A0B0C0D"
    SECOND_BLOCK_4 = "52454144455220545756F00000000001"

    def ui_args(self):
        link = os.path.join(self.scratch, "reader2")
        sim = start_sim(link, "--uid", self.SECOND_UID)
        self.addCleanup(stop_process, sim)
        code, _, err = tovi("--port", link, "write", "4", self.SECOND_BLOCK_4)
        self.assertEqual(code, 0, err)
        self.link = link
        return ("--no-open", "--built-in", "--port", link)

    def reader_shown(self, name):
        self.wait.until(lambda d: d.find_element(By.ID, "reader-name").text == name)
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready")
                        == "true")

    def read_card(self, uid):
        self.by_id("read-card").click()
        self.wait_text("read-status", lambda t: t.endswith("readable blocks read"), "card read")
        self.wait_text("card-uid", lambda t: t == "UID " + uid, "the card's UID")

    def test_the_picker_switches_between_two_cards(self):
        self.driver.get(self.bench.address)
        self.reader_shown("the built-in virtual reader")
        choice = lambda: Select(self.by_id("reader-choice"))  # noqa: E731
        self.assertTrue(self.by_id("reader-pick").is_displayed())
        self.assertEqual(self.read(lambda: [o.text for o in choice().options]),
                         ["1: the built-in virtual reader", "2: " + self.link])
        self.read_card("1A2B3C4D")
        self.assertIn("00" * 16, self.row_text(4))

        choice().select_by_value("2")
        self.reader_shown(self.link)
        self.assertEqual(self.read(lambda: choice().first_selected_option.text), "2: " + self.link)
        # Reader 2's page starts without reader 1's card: it has read none yet.
        self.assertEqual(self.text_of("card-uid"), "")
        self.read_card(self.SECOND_UID)
        self.assertIn(self.SECOND_BLOCK_4, self.row_text(4))
        self.shoot("readers-2-1366.png", 1366, 900)

        # Back on reader 1, its own card as read before, with no new read.
        choice().select_by_value("1")
        self.reader_shown("the built-in virtual reader")
        self.wait_text("card-uid", lambda t: t == "UID 1A2B3C4D", "reader 1's card again")
        self.assertIn("00" * 16, self.row_text(4))
        self.shoot("readers-1-1366.png", 1366, 900)


# Put in the page before its own scripts: the event stream's data that comes while a whole-card
# read's answer is awaited is held back until that answer is on the page, then handed on, and a
# log entry of its own ("late events handed on") after it, so the test sees when the page has
# taken them all. As a busy machine can deliver them: the stream behind the answer.
HOLD_EVENTS_BEHIND_READ = r"""
(() => {
  const realFetch = window.fetch.bind(window);
  const hook = window.__lateEvents = { holding: false, held: 0, heldProgress: 0, released: false };
  const encoder = new TextEncoder();
  const marker = (reader) => encoder.encode('event: log\ndata: ' + JSON.stringify(
    { kind: 'call', what: 'late events handed on', result: 'done', reader, seq: 1e9 }) + '\n\n');
  let stream = null;      // the page's event stream, as it reads it
  let held = [];
  let markAfter = false;  // the marker goes after the next chunk that ends an event
  const endsEvent = (bytes) => bytes.length >= 2 && bytes[bytes.length - 1] === 10
    && bytes[bytes.length - 2] === 10;
  const reader = () => Number(sessionStorage.getItem('tovi-reader')) || 1;
  const release = () => {
    hook.holding = false;
    for (const chunk of held) stream.enqueue(chunk);
    const last = held[held.length - 1];
    held = [];
    if (!last || endsEvent(last)) stream.enqueue(marker(reader())); else markAfter = true;
    hook.released = true;
  };
  window.fetch = async (input, init) => {
    const url = String(input);
    if (url.startsWith('/api/card/read')) {
      hook.holding = true;
      const response = await realFetch(input, init);
      const text = await response.text();  // the whole answer, before the page has it
      const status = () => document.getElementById('read-status').textContent;
      const ended = () => /readable blocks read$|^cancelled$/.test(status())
        || response.status !== 200;
      const wait = () => (ended() ? release() : setTimeout(wait, 20));
      setTimeout(wait, 0);
      return new Response(text, { status: response.status, statusText: response.statusText,
                                  headers: response.headers });
    }
    const response = await realFetch(input, init);
    if (!url.startsWith('/api/events') || !response.ok) return response;
    const source = response.body.getReader();
    const body = new ReadableStream({
      start(controller) {
        stream = controller;
        (async () => {
          for (;;) {
            const { value, done } = await source.read();
            if (done) return controller.close();
            if (hook.holding) {
              held.push(value);
              hook.held += 1;
              const text = new TextDecoder().decode(value);
              if (text.includes('event: progress')) hook.heldProgress += 1;
              continue;
            }
            controller.enqueue(value);
            if (markAfter && endsEvent(value)) {
              markAfter = false;
              controller.enqueue(marker(reader()));
            }
          }
        })().catch((error) => controller.error(error));
      },
    });
    return new Response(body, { status: response.status, headers: response.headers });
  };
})();
"""


class LateEvents(PageTools):
    """The event stream and a call's answer come on connections of their own: a busy machine
    can hand the page a read's last progress after that read's answer."""

    UNPACED = True

    def test_progress_that_comes_after_the_reads_answer_leaves_its_result_shown(self):
        d = self.driver
        d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                          {"source": HOLD_EVENTS_BEHIND_READ})
        d.get(self.bench.address)
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready")
                        == "true")
        self.by_id("read-card").click()
        self.wait_text("read-status", lambda t: t.endswith("readable blocks read"), "card read")
        # The read's progress came behind its answer, and the page has taken all of it.
        self.wait.until(lambda d: d.execute_script("return window.__lateEvents.released"))
        self.wait.until(lambda d: "late events handed on" in d.execute_script(
            "return document.getElementById('log').textContent"))
        self.assertGreater(d.execute_script("return window.__lateEvents.heldProgress"), 0)
        self.assertEqual(self.text_of("read-status"), "63 of 63 readable blocks read")
        self.assertEqual(self.attribute_of(lambda: self.by_id("read-progress"), "value"), "16")


class Editor(PageTools):
    """The access-bit editor's two steps, the purse's layout words and where messages stand,
    against an unpaced reader (nothing here is about timing)."""

    UNPACED = True

    def open_ready(self):
        self.driver.get(self.bench.address)
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready")
                        == "true")

    def read_card(self):
        self.by_id("read-card").click()
        self.wait_text("read-status", lambda t: t.endswith("readable blocks read"), "card read")

    def options_of(self, name):
        return self.read(lambda: [o.text for o in Select(self.by_id(name)).options])

    def sector_heading(self, sector):
        return self.read(lambda: self.driver.find_element(
            By.CSS_SELECTOR, '[data-sector="%d"] h3' % sector).text)

    def assert_beside(self, message, tool):
        """The message stands inside its tool, in view, over no button."""
        facts = self.driver.execute_script("""
            const note = document.getElementById(arguments[0]);
            const box = note.getBoundingClientRect();
            const meets = (r) => r.left < box.right && box.left < r.right
                                 && r.top < box.bottom && box.top < r.bottom;
            const over = [...document.querySelectorAll('button')]
                .filter(b => b.checkVisibility() && meets(b.getBoundingClientRect()))
                .map(b => b.id || b.textContent);
            return {inside: document.getElementById(arguments[1]).contains(note),
                    height: box.height, over: over};""", message, tool + "-tool")
        self.assertTrue(facts["inside"], facts)
        self.assertGreater(facts["height"], 0, facts)
        self.assertEqual(facts["over"], [], facts)

    def test_saving_before_a_read_says_why_and_the_message_goes_with_the_next_action(self):
        self.open_ready()
        self.tool("files")
        self.by_id("download-card").click()
        said = self.wait_text("file-status", lambda t: t.startswith("nothing saved"), "save")
        self.assertIn("has not been read yet", said)
        self.assertIn("bad", self.attribute_of(lambda: self.by_id("file-status"), "class"))
        self.assert_beside("file-status", "files")
        self.assertEqual(os.listdir(self.downloads), [])
        # The next action starts: the old message is gone at once, not left to be misread.
        self.read_card()
        self.assertEqual(self.text_of("file-status"), "")
        self.tool("block")
        self.type_into("block-number", "0")
        self.type_into("block-data", "11" * 16)
        self.by_id("block-write").click()
        self.wait_text("block-message", lambda t: t.startswith("Refused"), "block 0")
        self.assert_beside("block-message", "block")
        self.type_into("block-number", "4")
        self.by_id("block-read").click()
        self.wait.until(lambda d: self.by_id("block-data").get_attribute("value") == "00" * 16)
        self.assertEqual(self.text_of("block-message"), "")

    def server_log_seqs(self):
        """The "seq" of every entry the server keeps, asked with this tab's session."""
        return self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch('/api/state', {headers: {'X-Tovi-Session': sessionStorage.getItem('tovi-session')}})
              .then(r => r.json()).then(s => done(s.log.map(e => e.seq)), e => done(String(e)));""")

    def shown_log_seqs(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#log tbody tr')].map(r => +r.cells[0].textContent)")

    def state_calls(self):
        """The page's /api/state calls so far (the page's name a reader, this test's do not):
        their addresses and the bytes of their bodies."""
        return self.driver.execute_script("""
            return performance.getEntriesByType('resource')
              .filter(e => new URL(e.name).pathname === '/api/state'
                           && new URL(e.name).searchParams.has('reader'))
              .map(e => ({url: e.name, bytes: e.encodedBodySize}));""")

    def test_a_page_opened_after_a_read_shows_the_whole_log_and_then_only_new_entries(self):
        self.open_ready()
        self.read_card()
        # The page opened again after the read (its session kept in the tab): the whole log.
        self.driver.refresh()
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready")
                        == "true")
        kept = self.server_log_seqs()
        self.assertGreater(len(kept), 64, "a whole-card read logs every block's frames")
        self.wait.until(lambda d: self.shown_log_seqs()[-1:] == kept[-1:])
        self.assertEqual(self.shown_log_seqs(), kept)
        first = self.state_calls()
        self.assertEqual(len([c for c in first if "log_after" not in c["url"]]), 1, first)
        # The state with no log at all, as the server sends it to this tab.
        bare = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch('/api/state?log_after=18446744073709551615',
                  {headers: {'X-Tovi-Session': sessionStorage.getItem('tovi-session')}})
              .then(r => r.text()).then(t => done(new TextEncoder().encode(t).length));""")
        # One more write: its entries come once each, in order, and the state call that follows
        # asks only for what came after the page's newest entry.
        self.tool("block")
        self.type_into("block-number", "8")
        self.type_into("block-data", "A5" * 16)
        self.by_id("block-write").click()
        self.confirm("Write block 8")
        self.wait_text("block-message", lambda t: t == "block 8 written", "the write")
        kept = self.server_log_seqs()
        self.wait.until(lambda d: self.shown_log_seqs()[-1:] == kept[-1:])
        self.assertEqual(self.shown_log_seqs(), kept)
        later = self.state_calls()[len(first):]
        self.assertTrue(later, "the page asks for the state after a write")
        # A write's entries are some 2 kB; the read's log that came before is about ten times that.
        for call in later:
            self.assertIn("log_after=", call["url"])
            self.assertLess(call["bytes"], bare + 8192, later)
        self.tool("log")
        self.assertIn("write block 8", self.text_of("log"))

    def test_a_key_change_the_card_would_refuse_is_not_asked(self):
        """Under bits that let only key B write the keys, the Keys tool says so with key A
        before any confirmation, and with key B asks and writes."""
        self.open_ready()
        self.read_card()
        self.tool("block")
        self.type_into("block-number", "11")
        self.type_into("block-data", "FFFFFFFFFFFF7F078869FFFFFFFFFFFF")
        self.by_id("block-write").click()
        self.confirm("Write block 11")
        self.wait.until(lambda d: "7F078869" in self.block_row(11).text)
        self.tool("keys")
        self.type_into("keys-sector", "2")
        self.type_into("keys-new-a", "A0A1A2A3A4A5")
        self.type_into("keys-new-b", "B0B1B2B3B4B5")
        self.by_id("keys-form").find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        said = self.wait_text("keys-message", lambda t: t.startswith("Refused"), "key A")
        self.assertIn("do not let key A write key A and key B", said)
        self.assertIn("key B may change both keys", said)
        self.assertFalse(self.by_id("confirm").get_attribute("open"))
        self.assert_beside("keys-message", "keys")
        Select(self.by_id("keys-key-type")).select_by_visible_text("B")
        self.by_id("keys-form").find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.confirm("Change the keys of sector 2")
        self.wait_text("keys-message", lambda t: t == "sector 2: new keys written", "key B")

    def exported_log(self, name):
        """Export the log, and the entries of the file the browser saved as `name`."""
        self.by_id("log-export").click()
        saved = os.path.join(self.downloads, name)
        deadline = time.monotonic() + WAIT
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(saved), os.listdir(self.downloads))
        with open(saved, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        os.remove(saved)  # the next export takes the same name
        return entries

    def log_rows(self):
        return self.read(lambda: [r.text for r in self.driver.find_elements(
            By.CSS_SELECTOR, "#log tbody tr")])

    def test_the_log_exports_what_it_shows_and_clears_the_view_only(self):
        self.open_ready()
        self.tool("block")
        self.type_into("block-number", "4")
        self.by_id("block-read").click()
        self.wait.until(lambda d: self.by_id("block-data").get_attribute("value") == "00" * 16)
        self.tool("log")
        self.wait.until(lambda d: any("read block 4" in r for r in self.log_rows()))
        shown = self.log_rows()
        entries = self.exported_log("tovi-exchanges.jsonl")
        # One entry a row shown, in order, with the frames and the call.
        self.assertEqual([e["n"] for e in entries], [int(r.split()[0]) for r in shown])
        self.assertEqual([e["n"] for e in entries], sorted({e["n"] for e in entries}))
        kinds = {e["kind"] for e in entries}
        self.assertTrue({"request", "reply", "call"} <= kinds, kinds)
        self.assertTrue(any(e.get("what") == "read block 4" for e in entries), entries)
        self.assertTrue(all(e["frame"] for e in entries if e["kind"] != "call"), entries)
        # Clear empties the view; what comes after is shown and exported alone.
        self.by_id("log-clear").click()
        self.assertEqual(self.log_rows(), [])
        self.tool("block")
        self.type_into("block-number", "5")
        self.by_id("block-read").click()
        self.tool("log")
        self.wait.until(lambda d: any("read block 5" in r for r in self.log_rows()))
        after = self.exported_log("tovi-exchanges.jsonl")
        self.assertFalse(any(e.get("what") == "read block 4" for e in after), after)
        self.assertTrue(any(e.get("what") == "read block 5" for e in after), after)
        self.assertGreater(after[0]["n"], entries[-1]["n"])
        # The workbench keeps its log: the page loaded afresh shows the earlier calls again.
        self.driver.refresh()
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready")
                        == "true")
        self.tool("log")
        self.wait.until(lambda d: any("read block 4" in r for r in self.log_rows()))

    def test_no_width_scrolls_sideways_with_a_value_block(self):
        """A purse's amount made its sector wider than the others: at 1280 px every sector
        of the map scrolled sideways. The widest amount there is, at laptop and phone widths
        and at the narrowest width with two columns of sectors."""
        d = self.driver
        self.open_ready()
        self.read_card()
        self.tool("value")
        self.type_into("value-block", "5")
        self.type_into("value-amount", "4294967295")
        d.find_element(By.CSS_SELECTOR, '#value-form button[data-op="init"]').click()
        self.wait.until(lambda d: "= 4294967295" in self.row_text(5))
        for width, height in [(1280, 800), (1366, 900), (1200, 800), (420, 900)]:
            with self.subTest(width=width):
                fit = self.viewport(width, height, "workbench-value-%dx%d.png" % (width, height))
                self.assertLessEqual(fit["sideways"], 0, fit)
                self.assertEqual(fit["scrolling_sectors"], [], fit)
                d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
                self.addCleanup(d.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})
                row = d.execute_script("""
                    const row = document.querySelector('tr[data-block="5"]');
                    const hex = row.querySelector('.text-cell');
                    const text = row.querySelector('td.ascii');
                    const amount = text.querySelector('.amount').getBoundingClientRect();
                    return {hex_whole: hex.scrollWidth <= hex.clientWidth,
                            text_shown: getComputedStyle(text).display !== 'none',
                            amount_whole: amount.right <= text.getBoundingClientRect().right};""")
                d.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
                # The bytes are never cut; where the text column shows, the amount is whole.
                self.assertTrue(row["hex_whole"], row)
                if row["text_shown"]:
                    self.assertTrue(row["amount_whole"], row)
                self.assertEqual(width < 960, not row["text_shown"], row)

    def emulate(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.addCleanup(self.driver.execute_cdp_cmd, "Emulation.clearDeviceMetricsOverride", {})
        time.sleep(0.3)  # let the layout settle

    def dialog_bytes(self):
        """Where the write dialog puts each byte: per row (old, new), each byte's top and how
        many lines it takes; and the dialog's right edge."""
        return self.driver.execute_script("""
            const rows = [...document.querySelectorAll('#confirm-body .compare .hex')].map(cell =>
                [...cell.querySelectorAll('span')].filter(b => /^[0-9A-F]{2}$/.test(b.textContent))
                    .map(b => ({
                    top: Math.round(b.getBoundingClientRect().top),
                    lines: b.getClientRects().length})));
            return {rows: rows,
                    right: document.getElementById('confirm').getBoundingClientRect().right};""")

    def test_at_420_px_bytes_and_frames_stay_whole_and_the_log_is_below_the_map(self):
        d = self.driver
        self.open_ready()
        self.read_card()
        self.emulate(420, 900)
        self.tool("block")
        # Groups that stay on one line each: a trailer's key A, access bits and key B; a data
        # block's halves. No byte breaks.
        for block, data, groups in [
                (11, "FFFFFFFFFFFF" + "FF078069" + "FFFFFFFFFFFF", [(0, 6), (6, 10), (10, 16)]),
                (9, "48656C6C6F2C20636172642100000000", [(0, 8), (8, 16)])]:
            with self.subTest(block=block):
                self.type_into("block-number", str(block))
                self.type_into("block-data", data)
                self.by_id("block-write").click()
                self.wait.until(lambda d: d.find_element(By.ID, "confirm").get_attribute("open"))
                self.wait.until(lambda d: self.dialog_bytes()["rows"])
                facts = self.dialog_bytes()
                d.save_screenshot(os.path.join(self.shots, "write-dialog-420-block-%d.png" % block))
                self.by_id("confirm-cancel").click()
                self.wait.until(lambda d: not d.find_element(By.ID, "confirm").get_attribute("open"))
                self.assertLessEqual(facts["right"], 420, facts)
                self.assertEqual(len(facts["rows"]), 2, facts)
                for row in facts["rows"]:
                    self.assertEqual(len(row), 16, facts)
                    self.assertEqual({b["lines"] for b in row}, {1}, facts)
                    for start, end in groups:
                        self.assertEqual(len({b["top"] for b in row[start:end]}), 1,
                                         (start, end, facts))
        # The log open: the map stays near the top, the log follows it, and a frame breaks
        # only between its tokens.
        self.tool("log")
        self.wait.until(lambda d: len(self.log_rows()) > 100)
        facts = d.execute_script("""
            const split = [];
            for (const cell of [...document.querySelectorAll('#log td.frame')].slice(0, 300)) {
                const text = cell.firstChild;
                if (!text) continue;
                for (const m of text.data.matchAll(/\\S+/g)) {
                    const range = document.createRange();
                    range.setStart(text, m.index);
                    range.setEnd(text, m.index + m[0].length);
                    if (range.getClientRects().length > 1) split.push(m[0]);
                }
            }
            return {card_top: document.getElementById('card').getBoundingClientRect().top
                              + window.scrollY,
                    log_top: document.getElementById('log-tool').getBoundingClientRect().top
                             + window.scrollY,
                    overflow: document.documentElement.scrollWidth
                              - document.documentElement.clientWidth,
                    frames: document.querySelectorAll('#log td.frame').length,
                    split: split.slice(0, 10)};""")
        d.save_screenshot(os.path.join(self.shots, "workbench-420-log-open.png"))
        self.assertGreater(facts["frames"], 100, facts)
        self.assertEqual(facts["split"], [], facts)
        self.assertLess(facts["card_top"], 600, facts)
        self.assertGreater(facts["log_top"], facts["card_top"], facts)
        self.assertLessEqual(facts["overflow"], 0, facts)

    def test_picking_a_block_at_1366_px_keeps_the_page_where_it_is(self):
        d = self.driver
        self.open_ready()
        self.read_card()
        # Shorter than the card, so that the page scrolls and a jump would show.
        self.emulate(1366, 500)
        where = """
            const row = document.querySelector('tr[data-block="49"]');
            return {scroll: window.scrollY, row: row.getBoundingClientRect().top};"""
        d.execute_script(
            "document.querySelector('tr[data-block=\"49\"]').scrollIntoView({block: 'center'})")
        before = d.execute_script(where)
        self.assertGreater(before["scroll"], 100, before)
        self.block_row(49).find_element(By.CSS_SELECTOR, "button.block-pick").click()
        self.wait.until(lambda d: self.by_id("block-number").get_attribute("value") == "49")
        self.wait.until(lambda d: "selected" in self.row_class(49))
        after = d.execute_script(where)
        d.save_screenshot(os.path.join(self.shots, "pick-49-1366x500.png"))
        # The row stays where it was on the screen, within a line of the map.
        self.assertLess(abs(after["row"] - before["row"]), 20, (before, after))
        self.assertTrue(self.by_id("block-tool").get_attribute("open"))

    def test_access_editor_in_two_steps_and_the_purse_layout(self):
        d = self.driver
        self.open_ready()
        self.read_card()
        self.tool("access")
        self.type_into("access-sector", "3")
        self.by_id("access-sector").send_keys(Keys.TAB)
        self.wait_text("access-from", lambda t: t.startswith("Sector 3 holds FF078069"),
                       "the sector's bits")
        # Step 1 starts at the sector's trailer code (001): key B is data there already.
        self.assertEqual(Select(self.by_id("access-code-3")).first_selected_option
                         .get_attribute("value"), "1")
        self.assertIn("Key B stays readable", self.text_of("access-trailer-words"))
        self.assertFalse(self.by_id("access-code-0").is_displayed())
        # Enter in the first step leads to the second, never to a write.
        self.by_id("access-bits").send_keys(Keys.ENTER)
        self.wait.until(lambda d: self.by_id("access-code-0").is_displayed())
        self.assertFalse(self.by_id("confirm").get_attribute("open"))
        self.by_id("access-back").click()
        self.by_id("access-next").click()
        self.assertIn("Key B is readable under this trailer", self.text_of("access-note"))
        self.wait_text("access-compare", lambda t: "Block 12, unchanged: read key A; write key A"
                       in t, "the sector's rights as they are")
        readable = self.options_of("access-code-0")
        self.assertEqual(len(readable), 8)
        self.assertEqual([o for o in readable if "key B" in o], [])
        self.assertTrue(any("(the same as" in o for o in readable), readable)
        # A trailer that keeps key B secret (011): key B becomes a key, and the data blocks'
        # choices name it again.
        self.by_id("access-back").click()
        Select(self.by_id("access-code-3")).select_by_value("3")
        self.wait_text("access-trailer-words", lambda t: "no longer readable" in t, "key B")
        self.viewport(1366, 900, "access-editor-step1-1366x900.png")
        self.by_id("access-next").click()
        self.assertIn("Key B is a key", self.text_of("access-note"))
        secret = self.options_of("access-code-0")
        self.assertTrue(any("key B" in o for o in secret), secret)
        self.assertNotEqual(secret, readable)
        Select(self.by_id("access-code-0")).select_by_value("4")
        wanted = subprocess.run([TOVI, "acl", "--encode", "4", "0", "0", "3"],
                                capture_output=True, text=True).stdout.strip()
        self.wait.until(lambda d: self.by_id("access-bits").get_attribute("value") == wanted)
        # Before and after in words, block by block: with key B a key, every block's rights
        # change, block 12's most.
        compare = self.wait_text("access-compare", lambda t: "after:" in t, "before and after")
        changed = self.read(lambda: [e.get_attribute("data-block") for e in d.find_elements(
            By.CSS_SELECTOR, "#access-compare .changed")])
        self.assertEqual(changed, ["12", "13", "14", "15"], compare)
        self.assertIn("now: read key A; write key A; increment key A; decrement key A", compare)
        self.assertIn("after: read key A or B; write key B; increment never", compare)
        self.assertIn("after: read key A or B; write key A or B; increment key A or B", compare)
        self.assertNotIn("--", compare)
        self.assertFalse("danger" in self.attribute_of(lambda: self.by_id("access-write"),
                                                       "class"))
        self.viewport(1366, 900, "access-editor-1366x900.png")
        self.viewport(420, 900, "access-editor-420.png")
        self.by_id("access-write").click()
        body = self.confirm("access bits of sector 3")
        self.assertIn("FF078069 → " + wanted, body)
        self.wait_text("access-message", lambda t: t.endswith("FF078069 → " + wanted),
                       "access write")
        self.assert_beside("access-message", "access")
        # On the card: a read shows the new bits, and the editor starts from them.
        self.read_card()
        self.assertIn("bits " + wanted, self.sector_heading(3))
        # The side panel speaks as the editor did.
        self.block_row(15).find_element(By.TAG_NAME, "button").click()
        self.assertIn("code 011: key A written by key B; access bits read by key A or B, "
                      "written by key B; key B read by nobody, written by key B",
                      self.text_of("chosen"))
        self.assertEqual(self.text_of("access-message"), "")
        self.tool("block")
        self.tool("access")
        self.wait_text("access-from", lambda t: t.startswith("Sector 3 holds " + wanted),
                       "the new bits")
        self.assertEqual(Select(self.by_id("access-code-3")).first_selected_option
                         .get_attribute("value"), "3")
        self.assertEqual(Select(self.by_id("access-code-0")).first_selected_option
                         .get_attribute("value"), "4")
        # Key B is secret now: the editor fills it in as the read found it, and without it the
        # write is refused before anything is asked (the trailer is written whole).
        self.assertEqual(self.attribute_of(lambda: self.by_id("access-key-b"), "value"),
                         "FFFFFFFFFFFF")
        self.by_id("access-next").click()
        self.by_id("access-key-b").clear()
        self.by_id("access-write").click()
        self.wait_text("access-message", lambda t: t.startswith("Type the key B to keep"),
                       "key B missing")
        self.assertFalse(self.by_id("confirm").get_attribute("open"))
        self.type_into("access-key-b", "FFFFFFFFFFFF")
        self.by_id("access-back").click()
        # Back to a trailer that lets key B be read (000): it says so, and block 12's choice
        # now offers nothing of key B's.
        Select(self.by_id("access-code-3")).select_by_value("0")
        self.wait_text("access-trailer-words", lambda t: "Key B becomes readable" in t, "key B")
        self.by_id("access-next").click()
        self.wait_text("access-compare", lambda t: "after: read key A; write never" in t,
                       "block 12 without key B")
        self.assertEqual([o for o in self.options_of("access-code-0") if "key B" in o], [])
        # Bits that freeze the trailer: the button is red, and it asks twice; a no to the
        # second question writes nothing.
        self.type_into("access-bits", "FF0F0069")
        self.wait_text("access-verdict", lambda t: t.startswith("Needs your confirmation"),
                       "freezing bits")
        self.assertIn("danger", self.attribute_of(lambda: self.by_id("access-write"), "class"))
        self.by_id("access-write").click()
        self.confirm("access bits of sector 3")
        second = self.confirm("cannot be undone", press="confirm-cancel")
        self.assertIn("can never be changed again", second)
        self.assertEqual(self.text_of("access-message"), "")
        self.tool("block")
        self.type_into("block-number", "15")
        self.by_id("block-read").click()
        self.wait.until(lambda d: self.by_id("block-data").get_attribute("value")[12:20]
                        == wanted)

        # The purse says which layout it reads and writes, and offers the block's own first.
        self.tool("value")
        self.type_into("value-block", "13")
        self.assertEqual(Select(self.by_id("value-layout")).options[0].get_attribute("value"), "")
        self.assertIn("Reads block 13 in the layout it holds",
                      self.text_of("value-layout-words"))
        Select(self.by_id("value-layout")).select_by_value("standard")
        self.assertIn("Reads and writes block 13 in the standard layout",
                      self.text_of("value-layout-words"))
        d.find_element(By.CSS_SELECTOR, '#value-form button[data-op="init"]').click()
        self.wait_text("value-result", lambda t: t == "block 13: 100 (standard layout)",
                       "standard init")
        self.assert_beside("value-result", "value")
        # Another block that holds no purse: nothing is offered first, the choice made stays;
        # then the purse's block chosen in the map.
        self.type_into("value-block", "14")
        self.assertIn("Reads and writes block 14 in the standard layout",
                      self.text_of("value-layout-words"))
        self.assertNotIn("Block 14 holds", self.text_of("value-layout-words"))
        self.assertEqual(Select(self.by_id("value-layout")).options[0].get_attribute("value"), "")
        self.block_row(13).find_element(By.TAG_NAME, "button").click()
        self.tool("value")
        self.assertEqual(self.attribute_of(lambda: self.by_id("value-block"), "value"), "13")
        layouts = Select(self.by_id("value-layout"))
        self.assertEqual(layouts.options[0].get_attribute("value"), "standard")
        self.assertEqual(layouts.first_selected_option.get_attribute("value"), "standard")
        words = self.text_of("value-layout-words")
        self.assertIn("Block 13 holds 100 in the standard layout", words)
        self.assertIn("(%d if read as tovi's)" % (100 << 24), words)
        # Add goes on in the standard layout, as the card's own increment would.
        self.type_into("value-amount", "5")
        d.find_element(By.CSS_SELECTOR, '#value-form button[data-op="add"]').click()
        self.wait_text("value-result", lambda t: t == "block 13: 105 (standard layout)",
                       "standard add")
        self.wait.until(lambda d: "= 105" in self.row_text(13))
        self.shoot("purse-standard.png", 1366, 900)
        # Asked to take the block as whatever it holds, a change of a standard purse is
        # refused in the page's words, and nothing changes.
        Select(self.by_id("value-layout")).select_by_value("")
        d.find_element(By.CSS_SELECTOR, '#value-form button[data-op="add"]').click()
        refused = self.wait_text("value-result", lambda t: "standard layout" in t, "refused add")
        self.assertIn("choose the standard layout", refused)
        self.assertIn("or the tovi layout to take it as %d" % (105 << 24), refused)
        self.assertNotIn("--", refused)
        self.assertIn("= 105", self.row_text(13))


# The other server's page: what its scripts can learn of the workbench, reported home.
OTHER_PAGE = """<!doctype html><html><body><script>
const base = 'http://127.0.0.1:WORKBENCH';
const tried = async (f) => { try { const r = await f(); return 'answered ' + r.status; }
                             catch (e) { return 'failed: ' + e; } };
(async () => {
  const report = { storage: sessionStorage.getItem('tovi-session') };
  report.state = await tried(() => fetch(base + '/api/state', { credentials: 'include' }));
  report.with_header = await tried(() => fetch(base + '/api/state',
      { credentials: 'include', headers: { 'X-Tovi-Session': 'guess' } }));
  report.write = await tried(() => fetch(base + '/api/block/write', { method: 'POST',
      credentials: 'include', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ block: 4, data: '11'.repeat(16) }) }));
  await fetch('/report', { method: 'POST', body: JSON.stringify(report) });
})();
</script></body></html>"""

def cases_of(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases_of(test)
        else:
            yield test


def load_tests(loader, standard_tests, pattern):
    """TOVI_BROWSER_READER=paced or unpaced: only the cases whose class drives that reader, so
    that ctest runs the paced ones with the timing lock and the others beside the suite."""
    reader = os.environ.get("TOVI_BROWSER_READER")
    if reader not in ("paced", "unpaced"):
        return standard_tests
    chosen = [case for case in cases_of(standard_tests)
              if getattr(case, "UNPACED", False) == (reader == "unpaced")]
    if not chosen:
        raise SystemExit("browser tests: no cases on the %s reader" % reader)
    return unittest.TestSuite(chosen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
