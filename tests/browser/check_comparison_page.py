#!/usr/bin/env python3
"""Renders the page of ncdetect.exe --compare in headless Chromium and checks it against the same run's JSON.

usage: check_comparison_page.py [--screenshot PNG] PAGE JSON

The page and the JSON come from one run (`--compare A B --machine ... --json --html PAGE`). The checks:
  - the summary's counts (machines, the same, different, refused) and its lines of what changed are the JSON's;
  - the table has a row for every machine, in order, in its state (same, differs, refused);
  - every difference of every machine has its entry, with both builds' answers and explanation lines; each one
    at a place has a marked cell in the grid of every build that examined the place, each one of a search a
    marked row; every marked cell and row is drawn, outlined, and links to its entry;
  - the page loads nothing from elsewhere;
  - printed, it is A4 landscape.
The browser is driven as check_page.py drives it, over its DevTools pipe.
"""
import argparse
import base64
import json
import os
import pathlib
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_page import Browser, on_a4_landscape, page_boxes  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


FACTS = r"""(() => {
  const all = selector => Array.from(document.querySelectorAll(selector));
  const drawn = e => { const b = e.getBoundingClientRect(); return b.width > 0 && b.height > 0; };
  return {
    counts: Object.fromEntries(all('dl.summary dd[data-count]').map(dd => [dd.dataset.count, +dd.textContent])),
    changes: all('ul.changes li').map(li => li.textContent),
    rows: all('table.machines tbody tr').map(tr => ({file: tr.dataset.file, state: tr.dataset.state})),
    entries: Object.fromEntries(all('ol.differences li').map(li => [li.id, {where: li.dataset.where, text: li.innerText}])),
    marks: all('[data-mark]').map(e => ({mark: e.dataset.mark, tag: e.tagName, drawn: drawn(e), outline: getComputedStyle(e).outlineStyle,
                                         link: (e.querySelector('a') || {}).hash || null,
                                         build: e.closest('div.side') ? e.closest('div.side').dataset.build : null,
                                         machine: e.closest('section.compared') ? e.closest('section.compared').id : null})),
    resources: performance.getEntriesByType('resource').length,
  };
})()"""


def run(args):
    with open(args.json) as f:
        doc = json.load(f)
    work = tempfile.mkdtemp(prefix="ncdetect-comparison-page-")
    try:
        browser = Browser(os.path.join(work, "profile"))
        try:
            browser.call("Emulation.setDeviceMetricsOverride", {"width": 1400, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
            browser.load(pathlib.Path(os.path.abspath(args.page)).as_uri())
            facts = browser.evaluate(FACTS)
            counts = {k: doc["summary"][k] for k in ("machines", "same", "different", "refused")}
            check(facts["counts"] == counts, "the summary says %s, the JSON %s" % (facts["counts"], counts))
            check(facts["changes"] == [c["line"] for c in doc["changes"]],
                  "the page's changes are %s, the JSON's %s" % (facts["changes"], [c["line"] for c in doc["changes"]]))
            states = [{"file": m["file"], "state": "refused" if m["refused"] else "same" if m["same"] else "differs"} for m in doc["machines"]]
            check(facts["rows"] == states, "the table's machines are %s, the JSON's %s" % (facts["rows"][:5], states[:5]))
            marks = {}
            for mark in facts["marks"]:
                marks.setdefault(mark["mark"], []).append(mark)
            differences = 0
            for k, machine in enumerate(doc["machines"]):
                for d, difference in enumerate(machine["differences"]):
                    differences += 1
                    ident = "m%d-d%d" % (k, d)
                    what = "%s: %s" % (machine["file"], difference["where"])
                    entry = facts["entries"].get(ident)
                    if not check(entry is not None, what + ": no entry"):
                        continue
                    text = " ".join(entry["text"].split())
                    for i, build in enumerate("AB"):
                        check(" ".join(difference["answered"][i].split()) in text, "%s: the entry lacks what %s answered" % (what, build))
                        check(" ".join(difference["explained"][i].split()) in text, "%s: the entry lacks %s's explanation" % (what, build))
                    marked = marks.get(ident, [])
                    if difference["type"] is None:
                        continue  # the whole run: the table and the entry say it
                    if difference["place"] is None:
                        check(len(marked) >= 1 and all(m["tag"] == "TH" for m in marked), what + ": the search's row is not marked")
                    else:
                        examined = sorted(b for b, finding in zip("AB", difference["findings"]) if finding is not None)
                        check(sorted(m["build"] for m in marked) == examined,
                              "%s: marked in the grids of %s, examined by %s" % (what, [m["build"] for m in marked], examined))
                    for m in marked:
                        check(m["drawn"] and m["outline"] == "solid", "%s: the marked %s of %s is not drawn outlined" % (what, m["tag"], m["build"]))
                        check(m["link"] == "#" + ident and m["machine"] == "m%d" % k, "%s: the mark links to %s" % (what, m["link"]))
            check(len(facts["entries"]) == differences, "the page has %d entries, the JSON %d differences" % (len(facts["entries"]), differences))
            check(facts["resources"] == 0, "the page loaded %d resources" % facts["resources"])
            if args.screenshot:
                height = browser.call("Page.getLayoutMetrics")["cssContentSize"]["height"]
                shot = browser.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True,
                                                                "clip": {"x": 0, "y": 0, "width": 1400, "height": min(height, 2400), "scale": 1}})
                with open(args.screenshot, "wb") as f:
                    f.write(base64.b64decode(shot["data"]))
            browser.call("Emulation.clearDeviceMetricsOverride")
            pdf = base64.b64decode(browser.call("Page.printToPDF", {"preferCSSPageSize": True, "printBackground": True})["data"])
            boxes = page_boxes(pdf)
            check(on_a4_landscape(boxes), "the printed pages are not A4 landscape: %s" % boxes)
        finally:
            browser.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    print("%s: %s" % (args.page, "%d problems" % len(failures) if failures else "every difference marked and explained, the page printable"))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--screenshot", help="write a picture of the page to this PNG")
    parser.add_argument("page")
    parser.add_argument("json")
    args = parser.parse_args()
    try:
        return run(args)
    except (RuntimeError, OSError, ValueError, KeyError, TypeError) as e:
        print("FAIL %s: %s" % (args.page, e))
        return 1


if __name__ == "__main__":
    sys.exit(main())
