#!/usr/bin/env python3
"""Renders ncdetect's picture of a machine in headless Chromium and checks it through the page.

usage: check_page.py [--out DIR] [--screenshot PNG] [--point TYPE:PLACE] NCDETECT MACHINE

ncdetect runs once with --html and --explain --json, so the page and the JSON hold the same detection. Chromium
is driven over its DevTools pipe (--remote-debugging-pipe: JSON messages ended by a NUL on file descriptors 3
and 4), which needs nothing beyond the browser and Python. The checks:
  - the legend has the seven outcomes, and a second mark for another board that is the maker's ISA PnP board
    whose serial EEPROM cannot be read, each painted differently, each with its own mark;
  - every place of every search in the JSON has exactly one cell, with the outcome's kind, its mark's paint and
    mark, and the explanation's line, calls and time in its title; every other cell is "not examined";
  - every grid has rows and columns and is drawn, and each search's bar is its time against the longest;
  - the registry's network cards and the notes stand on the page in the explanation's words;
  - the browser painted the legend's colours (a screenshot of each swatch);
  - with scripts disabled the page holds the same cells, and the script shows a cell's line when pointed at;
  - printed, the page is A4 landscape and no grid is wider or taller than the page.
--out DIR keeps the page, a screenshot of it and its PDF; --screenshot PNG writes the picture the README shows,
pointing at the cell --point names.
"""
import argparse
import base64
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# The legend's marks in order: the outcome's kind, and the paint of the mark (the kind's, or the mark's own).
LEGEND = [("found", "found"), ("passed-over", "passed-over"), ("ports-in-use", "ports-in-use"), ("other-board", "other-board"),
          ("other-board", "eeprom-unread"), ("nothing-answers", "nothing-answers"), ("call-failed", "call-failed"),
          ("not-examined", "not-examined")]
# The findings of another board that are the maker's ISA PnP board by its signature, whose EEPROM was not read.
EEPROM_UNREAD = {("isaPnp", "stuckLow"), ("isaPnp", "eepromFailed")}
# A4 landscape less the page's 10 mm margins, in CSS pixels (96 per inch).
PRINT_WIDTH = 277 / 25.4 * 96
PRINT_HEIGHT = 190 / 25.4 * 96
SCREEN = {"width": 1400, "height": 1000, "deviceScaleFactor": 1, "mobile": False}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def page_boxes(pdf):
    """The sizes of a PDF's pages, in points."""
    return set(re.findall(rb"/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]", pdf))


def on_a4_landscape(boxes):
    """Whether every page is A4 in landscape (841.9 by 595.3 points)."""
    return bool(boxes) and all(abs(float(w) - 841.9) < 1 and abs(float(h) - 595.3) < 1 for w, h in boxes)


class Browser:
    """Chromium over its DevTools pipe, attached to one page."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        command = ["chromium", "--headless", "--remote-debugging-pipe", "--user-data-dir=" + profile, "--no-first-run",
                   "--no-default-browser-check", "--disable-gpu", "--disable-extensions", "--mute-audio", "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium refuses to run as root with its sandbox
        # The pipe must be file descriptors 3 and 4 in the browser.
        self.process = subprocess.Popen(["sh", "-c", 'exec "$0" "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w)] + command,
                                        pass_fds=(to_browser_r, from_browser_w), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable")

    def send(self, method, params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its DevTools pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None):
        wanted = self.send(method, params)
        while True:
            message = self.receive()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, event):
        for i, message in enumerate(self.events):
            if message.get("method") == event:
                del self.events[: i + 1]
                return
        while self.receive().get("method") != event:
            pass

    def load(self, url):
        self.events.clear()
        self.call("Page.navigate", {"url": url})
        self.wait_for("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("the page's facts could not be read: %s" % result["exceptionDetails"])
        return result["result"]["value"]

    def close(self):
        try:
            self.session = None
            self.send("Browser.close", {})
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()
            self.process.wait()


# What the page shows, read from its DOM and its layout.
FACTS = r"""(() => {
  const box = e => { const b = e.getBoundingClientRect(); return {x: b.left + scrollX, y: b.top + scrollY, w: b.width, h: b.height,
                                                                    right: b.right, bottom: b.bottom}; };
  const paint = e => { const s = getComputedStyle(e); return s.backgroundColor + ' ' + s.backgroundImage; };
  const all = selector => Array.from(document.querySelectorAll(selector));
  const painted = e => (Array.from(e.classList).find(c => c.startsWith('k-')) || '').slice(2);
  return {
    legend: all('ul.legend li').map(li => ({kind: li.dataset.kind, painted: painted(li.querySelector('.c')), text: li.textContent.trim(),
                                            mark: li.querySelector('.c').textContent, paint: paint(li.querySelector('.c')),
                                            box: box(li.querySelector('.c'))})),
    grids: all('table.grid').map(t => ({bus: t.dataset.bus, box: box(t), columns: t.querySelectorAll('thead th.col').length,
                                        rows: t.tBodies[0] ? t.tBodies[0].rows.length : 0,
                                        cellsPerRow: Array.from(t.tBodies[0] ? t.tBodies[0].rows : []).map(r => r.querySelectorAll('td.c').length)})),
    cells: all('table.grid td.c').map(td => ({search: td.dataset.search === undefined ? null : +td.dataset.search,
                                              place: td.dataset.place === undefined ? null : +td.dataset.place,
                                              kind: td.dataset.kind, painted: painted(td), title: td.title, mark: td.textContent,
                                              paint: paint(td), box: box(td)})),
    bars: all('table.grid td.time').map(td => ({microseconds: +td.dataset.microseconds, width: +td.querySelector('rect').getAttribute('width'),
                                                shown: box(td.querySelector('svg')).w})),
    text: document.body.innerText,
    scrollWidth: document.documentElement.scrollWidth,
    infoHidden: document.getElementById('info') ? document.getElementById('info').hidden : null,
  };
})()"""


def png_pixels(data):
    """The RGB(A) pixels of a PNG, as rows of tuples (8-bit RGB or RGBA, not interlaced: what Chromium writes)."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG")
    at, idat = 8, b""
    width = height = channels = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}.get(colour, 0)
            if depth != 8 or channels == 0:
                raise RuntimeError("unexpected PNG format: depth %d colour %d" % (depth, colour))
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


def css_colour(paint):
    """The background colour of a computed paint, "rgb(26, 152, 80) none", or the first colour of its gradient."""
    colours = re.findall(r"rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)", paint)
    for r, g, b, alpha in colours:
        if alpha == "" or float(alpha) > 0:
            return int(r), int(g), int(b)
    return None


def check_page(facts, doc, where):
    explanation = doc["explanation"]
    # The legend: seven outcomes and the second mark of another board, told apart by paint and by mark.
    legend = facts["legend"]
    check([(item["kind"], item["painted"]) for item in legend] == LEGEND,
          "%s: the legend lists %s" % (where, [(i["kind"], i["painted"]) for i in legend]))
    check(len({item["paint"] for item in legend}) == len(legend), "%s: two outcomes of the legend are painted alike" % where)
    check(len({item["mark"] for item in legend}) == len(legend) and all(item["mark"] for item in legend),
          "%s: the legend's marks are not %d different ones" % (where, len(LEGEND)))
    check(all(item["box"]["w"] > 0 and item["box"]["h"] > 0 for item in legend), "%s: a legend swatch is not drawn" % where)
    by_paint = {item["painted"]: item for item in legend}

    # The grids: drawn, with rows and columns, every row a cell per column.
    check(len(facts["grids"]) > 0, "%s: the page has no grid" % where)
    for grid in facts["grids"]:
        check(grid["rows"] > 0 and grid["columns"] > 0, "%s: the grid of %s is empty" % (where, grid["bus"]))
        check(all(n == grid["columns"] for n in grid["cellsPerRow"]), "%s: a row of the grid of %s lacks cells" % (where, grid["bus"]))
        check(grid["box"]["w"] > 0 and grid["box"]["h"] > 0, "%s: the grid of %s is not drawn" % (where, grid["bus"]))

    # Every place of the explanation, in its cell.
    cells = {}
    for cell in facts["cells"]:
        if cell["search"] is None:
            check(cell["kind"] == "not-examined", "%s: a cell without a place says %s" % (where, cell["kind"]))
            continue
        key = (cell["search"], cell["place"])
        check(key not in cells, "%s: two cells for place %s" % (where, key))
        cells[key] = cell
    places = 0
    for i, search in enumerate(explanation["searches"]):
        for j, place in enumerate(search["places"]):
            places += 1
            what = "%s: %s %s on %s %d, %s" % (where, search["type"], search["option"], search["bus"]["interface"], search["bus"]["number"],
                                               place["place"])
            cell = cells.get((i, j))
            if not check(cell is not None, what + ": no cell"):
                continue
            check(cell["kind"] == place["kind"], "%s: the cell says %s, the explanation %s" % (what, cell["kind"], place["kind"]))
            line = place["place"] + ": " + place["why"]
            check(cell["title"] == line or cell["title"].startswith(line + "   ["),
                  "%s: the cell's title is %r, the explanation's line %r" % (what, cell["title"], line))
            calls = place["calls"]
            if calls["portAccesses"] > 0:
                check(" port access" in cell["title"] and ": %d µs" % calls["microseconds"] in cell["title"]
                      if calls["microseconds"] < 1000 else " ms" in cell["title"],
                      "%s: the title %r does not give the %d µs of its port accesses" % (what, cell["title"], calls["microseconds"]))
            if calls["registry"] > 0:
                check("registry call" in cell["title"], "%s: the title %r does not give its registry calls" % (what, cell["title"]))
            finding = (place["finding"]["family"], place["finding"]["reason"])
            painted = "eeprom-unread" if place["kind"] == "other-board" and finding in EEPROM_UNREAD else place["kind"]
            check(cell["painted"] == painted, "%s: the cell is painted as %s, not %s" % (what, cell["painted"], painted))
            legend_item = by_paint.get(painted)
            if legend_item:
                check(cell["paint"] == legend_item["paint"], "%s: painted %s, the legend's %s is %s" % (what, cell["paint"], painted,
                                                                                                        legend_item["paint"]))
                check(cell["mark"] == legend_item["mark"], "%s: marked %r, the legend's %r" % (what, cell["mark"], legend_item["mark"]))
            check(cell["box"]["w"] > 0 and cell["box"]["h"] > 0, what + ": the cell is not drawn")
    check(len(cells) == places, "%s: %d cells with a place, the explanation has %d places" % (where, len(cells), places))

    # The bars: each search's time against the longest.
    longest = max([s["calls"]["microseconds"] for s in explanation["searches"]] + [0])
    for bar in facts["bars"]:
        expected = 100.0 * bar["microseconds"] / longest if longest else 0.0
        check(abs(bar["width"] - expected) < 0.01, "%s: a bar of %d µs is %.2f long, not %.2f" % (where, bar["microseconds"], bar["width"], expected))
        check(bar["shown"] > 0, "%s: a bar is not drawn" % where)

    # The registry's network cards and the notes, in the explanation's words.
    text = " ".join(facts["text"].split())
    for card in explanation["networkCards"]:
        check(" ".join(card["what"].split()) in text, "%s: the page does not say of card %s: %s" % (where, card["card"], card["what"]))
    for note in explanation["notes"]:
        check(note in text, "%s: the page does not say %r" % (where, note))
    for search in explanation["searches"]:
        if search["end"]:
            check(" ".join(search["end"].split()) in text, "%s: the page does not say how %s on %s %d ended: %s" %
                  (where, search["option"], search["bus"]["interface"], search["bus"]["number"], search["end"]))


# A legend swatch scrolled into the viewport, and where it is then drawn, in the page's coordinates.
SWATCH = r"""(() => {
  const swatch = document.querySelectorAll('ul.legend li .c')[%d];
  swatch.scrollIntoView({block: 'center', inline: 'center'});
  const b = swatch.getBoundingClientRect();
  return {x: b.left + scrollX, y: b.top + scrollY, w: b.width, h: b.height};
})()"""


def check_painted(browser, facts, where):
    """A screenshot of each legend swatch: the browser painted the outcome's colour.

    Each is taken of the viewport as the page is laid out in it, at the swatch's place measured just before: a
    picture beyond the viewport lays the page out again at the picture's size (without the scroll bar, so wider),
    where a header that wraps by a word less moves the legend away from where it was measured."""
    for index, item in enumerate(facts["legend"]):
        colour = css_colour(item["paint"])
        b = browser.evaluate(SWATCH % index)
        shot = browser.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": False,
                                                        "clip": {"x": b["x"], "y": b["y"], "width": b["w"], "height": b["h"], "scale": 1}})
        pixels = [p for row in png_pixels(base64.b64decode(shot["data"])) for p in row]
        near = sum(1 for p in pixels if colour and all(abs(a - c) <= 8 for a, c in zip(p, colour)))
        check(near >= len(pixels) // 5, "%s: the legend's %s swatch is not painted %s (%d of %d pixels)" %
              (where, item["kind"], colour, near, len(pixels)))


def run(args):
    work = tempfile.mkdtemp(prefix="ncdetect-page-")
    try:
        name = os.path.splitext(os.path.basename(args.machine))[0]
        page = os.path.join(work, name + ".html")
        tool = subprocess.run([args.ncdetect, "--machine", args.machine, "--html", page, "--explain", "--json"], capture_output=True, text=True)
        if tool.returncode not in (0, 1) or not os.path.exists(page):
            print("ncdetect failed (%d): %s" % (tool.returncode, tool.stderr))
            return 1
        doc = json.loads(tool.stdout)
        url = pathlib.Path(page).as_uri()  # a space, a "#" or a "%" in the folder's name escaped
        browser = Browser(os.path.join(work, "profile"))
        try:
            browser.call("Emulation.setDeviceMetricsOverride", SCREEN)
            browser.load(url)
            facts = browser.evaluate(FACTS)
            check_page(facts, doc, name)
            check_painted(browser, facts, name)

            # The script: pointing at a cell shows its line.
            pointed = next(((i, j) for i, search in enumerate(doc["explanation"]["searches"]) for j, place in enumerate(search["places"])
                            if "%d:%s" % (search["type"], place["place"]) == args.point), None)
            if args.point:
                check(pointed is not None, "%s: no search of type and place %s" % (name, args.point))
            chosen = '[data-search="%d"][data-place="%d"]' % pointed if pointed else "[data-search]"
            shown = browser.evaluate("""(() => { const cell = document.querySelector('table.grid td.c%s');
                cell.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
                const info = document.getElementById('info'); return {hidden: info.hidden, text: info.textContent, title: cell.title}; })()""" % chosen)
            check(not shown["hidden"] and shown["title"] in shown["text"], "%s: pointing at a cell does not show its line: %s" % (name, shown))

            if args.out or args.screenshot:
                metrics = browser.call("Page.getLayoutMetrics")["cssContentSize"]
                grids_end = browser.evaluate("document.getElementById('grids').getBoundingClientRect().bottom + scrollY")
                for path, height in ((args.screenshot, min(grids_end + 16, 2400)), (args.out and os.path.join(args.out, name + ".png"), metrics["height"])):
                    if not path:
                        continue
                    shot = browser.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True,
                                                                    "clip": {"x": 0, "y": 0, "width": metrics["width"], "height": height, "scale": 1}})
                    with open(path, "wb") as f:
                        f.write(base64.b64decode(shot["data"]))

            # Without its script: the same cells.
            browser.call("Emulation.setScriptExecutionDisabled", {"value": True})
            browser.load(url)
            quiet = browser.evaluate(FACTS)
            check(quiet["cells"] == facts["cells"] and quiet["legend"] == facts["legend"] and quiet["infoHidden"],
                  "%s: without its script the page differs" % name)
            browser.call("Emulation.setScriptExecutionDisabled", {"value": False})

            # Printed: every grid within the width and the height of an A4 page in landscape.
            browser.call("Emulation.setEmulatedMedia", {"media": "print"})
            browser.call("Emulation.setDeviceMetricsOverride", dict(SCREEN, width=int(PRINT_WIDTH)))
            printed = browser.evaluate(FACTS)
            check(printed["scrollWidth"] <= PRINT_WIDTH + 1, "%s: printed, the page is %d px wide, the paper %d" % (name, printed["scrollWidth"], PRINT_WIDTH))
            for grid in printed["grids"]:
                check(grid["box"]["right"] <= PRINT_WIDTH + 1 and grid["box"]["h"] <= PRINT_HEIGHT,
                      "%s: printed, the grid of %s (%dx%d px) does not fit the page (%dx%d)" % (name, grid["bus"], grid["box"]["right"], grid["box"]["h"],
                                                                                         PRINT_WIDTH, PRINT_HEIGHT))
            browser.call("Emulation.clearDeviceMetricsOverride")
            pdf = base64.b64decode(browser.call("Page.printToPDF", {"preferCSSPageSize": True, "printBackground": True})["data"])
            boxes = page_boxes(pdf)
            check(on_a4_landscape(boxes), "%s: the printed pages are not A4 landscape: %s" % (name, boxes))
            if args.out:
                with open(os.path.join(args.out, name + ".pdf"), "wb") as f:
                    f.write(pdf)
                shutil.copy(page, os.path.join(args.out, name + ".html"))
        finally:
            browser.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    print("%s: %s" % (args.machine, "%d problems" % len(failures) if failures else "every place in its cell, the page drawn and printable"))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", help="keep the page, its screenshot and its PDF in this folder")
    parser.add_argument("--screenshot", help="write the picture of the page's header and grids to this PNG")
    parser.add_argument("--point", default="", help="the cell pointed at in the pictures, TYPE:PLACE (1300:0x2a20); else the first")
    parser.add_argument("ncdetect")
    parser.add_argument("machine")
    args = parser.parse_args()
    if args.out:
        os.makedirs(args.out, exist_ok=True)
    try:
        return run(args)
    except (RuntimeError, OSError, ValueError, KeyError, TypeError) as e:
        # A page whose facts cannot be read (no grid, no legend, a script that threw them away) or a browser
        # that does not answer.
        print("FAIL %s: %s" % (args.machine, e))
        return 1


if __name__ == "__main__":
    sys.exit(main())
