#!/usr/bin/env python3
"""The corpus of machines every build is held to (tests/corpus/ in the source tree).

usage:
  corpus.py make   [--ncdetect NCDETECT] [--count N] [--seed S] [--out DIR] [--no-examples] [--no-named]
  corpus.py remade [--ncdetect NCDETECT] [DIR]
  corpus.py expect [--ncdetect NCDETECT] RECORDING...
  corpus.py check  [--ncdetect COMMAND] [--only GLOB] DIR

Each machine of the corpus is a recording, NAME.rec.toml, and beside it what the build that made it answered,
NAME.expected.json: the detection's summary (every adapter found with its type, bus, configuration and
verification, the cards, the stopped searches, the problems, the places not in the recording, the exit status)
and, per search, what each place it examined answered (the explanation's seven kinds, by the machine page's
marks: F found, D passed over for an installed driver, U ports in use, B another board, . nothing, ! a call
failed, - not examined; "0x0a20B s3F"). A replay is compared
with it exactly.

make     records every example machine (examples/machines), every named machine (tools/corpus_machines.py:
         one for each case a machine can show, named for it) and N machines (100 by default) generated from
         the plain terms of a profile, seeded (--seed, 1 by default), so that the same seed gives the same
         machines; with SOURCE_DATE_EPOCH (0 unless set) standing for the recording's time, the same bytes.
         Each named and generated machine is recorded as `ncdetect --machine P --record R` records it, from a
         profile written into a temporary folder; its expected answers are those of that run. A whole make
         (neither --no-examples nor --no-named) then removes from DIR the machines an earlier make made and
         this one does not; field machines stay.
remade   makes the corpus afresh (the examples, the named machines and 100 generated from seed 1, with
         SOURCE_DATE_EPOCH 0, the committed corpus's time) into a temporary folder and compares it with DIR (tests/corpus by default) byte for byte: names every file
         that differs, is missing from DIR or is in DIR and not made (field machines, whose expected answers
         say they come from the field, are left alone); exit status 1 on any.
expect   writes the expected answers of recordings added by hand (a field machine), from their replay by
         NCDETECT (build/ncdetect by default).
check    replays every recording of DIR with COMMAND (split at spaces: "wine ncdetect.exe" under Wine) and
         compares its answers with the expected ones; prints each difference and "N passed, N failed".
         With --by-compare (ncdetect.exe), one process replays them all, as `--compare OrvNcDet.dll
         OrvNcDet.dll --machine ... --json`, and the answers are compared without each search's places (a recording
         of typed checks is still replayed one run each, its checks' answers compared);
         --only GLOB takes the recordings whose names match.
"""
import argparse
import fnmatch
import glob
import json
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile

import corpus_machines

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
EXAMPLES = os.path.join(SOURCE, "examples", "machines")
EXPECTED = ".expected.json"
RECORDING = ".rec.toml"

# ---- the summary a replay is compared with ----


# The marks the machine page gives the seven kinds of what a place answered.
MARKS = {"found": "F", "passed-over": "D", "ports-in-use": "U", "other-board": "B", "nothing-answers": ".", "call-failed": "!",
         "not-examined": "-"}


def bus_name(bus):
    return "%s %d" % (bus["interface"], bus["number"])


def check_answers(check):
    """What the library answered to one check a recording carries, as the corpus keeps it: the order as typed,
    then each answer ("MSORVMPATE Isa 0 IOLOCATION=0X1A20 ...: create 0, verify 13, query 0, IOLOCATION 0x1a20 ...")."""
    order = check["order"]
    text = "%s %s %s:" % (order["type"], bus_name(order["bus"]), " ".join(order["values"]))
    if check.get("refused"):
        return text + " not made: " + check["refused"]
    verify = check["verify"]
    text += " create %d" % verify["createResult"]["code"]
    if verify["verifyResult"] is not None:
        text += ", verify %d" % verify["verifyResult"]["code"]
    if check.get("queryResult") is not None:
        text += ", query %d" % check["queryResult"]["code"]
    if check.get("adapterConfiguration") is not None:
        text += ", " + check["adapterConfiguration"]
    return text


def summary(doc):
    """What a detection and the checks a recording carries answered, from the --explain --json document, as the
    corpus keeps it; the checks only where the recording carries any."""
    adapters = []
    for a in doc.get("adapters", []):
        adapters.append({
            "type": a["type"],
            "option": a["option"],
            "bus": bus_name(a["bus"]),
            "configuration": " ".join("%s %s" % (v["name"], v["text"]) for v in a["configuration"]),
            "verified": a["verified"],
            "verifyResult": a["verifyResult"]["code"],
            "sameCardAs": a["sameCardAs"],
        })
    searches = []
    for s in doc["explanation"]["searches"] if "explanation" in doc else []:
        places = " ".join("%s%s" % (p["place"].replace("slot ", "s"), MARKS[p["kind"]]) for p in s["places"])
        searches.append("%d %s on %s: %d found; %s" % (s["type"], s["option"], bus_name(s["bus"]), s["found"], places or "no place"))
    answers = {
        "status": doc["status"],
        "adapters": adapters,
        "cards": doc.get("cards", []),
        "searchesStopped": ["%d on %s: %s" % (s["type"], bus_name(s["bus"]), s["what"]) for s in doc.get("searchesStopped", [])],
        "problems": doc["problems"],
        "unrecorded": [u["where"] for u in doc.get("unrecorded", [])],
        "leftRecording": doc["leftRecording"]["text"] if "leftRecording" in doc else None,
        "searches": searches,
    }
    if "checks" in doc:
        answers["checks"] = [check_answers(c) for c in doc["checks"]]
        answers["checksDeparted"] = [d for c in doc["checks"] for d in c["departures"]] + \
            [c["leftRecording"]["text"] for c in doc["checks"] if c["leftRecording"]]
    return answers


def run_json(command, machine, extra=()):
    """The tool's --explain --json document of one machine, and its exit status."""
    tool = subprocess.run(list(command) + ["--machine", machine, "--explain", "--json"] + list(extra), capture_output=True)
    out = tool.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    try:
        doc = json.loads(out)
    except ValueError:
        raise RuntimeError("%s: the tool printed no JSON (exit status %d): %s" % (machine, tool.returncode,
                                                                                  tool.stderr.decode("utf-8", "replace")[:500]))
    if "error" in doc:
        raise RuntimeError("%s: %s" % (machine, doc["error"]["message"]))
    if doc["status"] != tool.returncode:
        raise RuntimeError("%s: the JSON says status %d, the tool exited %d" % (machine, doc["status"], tool.returncode))
    return doc


def write_expected(recording, doc, made_from):
    expected = {"recording": os.path.basename(recording), "madeFrom": made_from, "library": doc["library"]["idText"],
                "answers": summary(doc)}
    with open(recording[: -len(RECORDING)] + EXPECTED, "w") as f:
        json.dump(expected, f, indent=1, ensure_ascii=False)
        f.write("\n")


# ---- machines in plain terms ----

ISA_BASES = [0x0A20, 0x1A20, 0x2A20, 0x3A20]
NIMBLE_BASES = [0x4A20, 0x4E20, 0x6A20, 0x6E20]
PNP_BASES = [0x1A20, 0x2A20, 0x3A20, 0x0140, 0x0920, 0x0940, 0x0960, 0x0980, 0x0A20, 0x0A40, 0x0A60, 0x0A80, 0x0AA0, 0x0B20,
             0x0B40, 0x0B60, 0x0B80]
PC_CARD_BASES = [0x0300] + PNP_BASES
UNLISTED = [0x0280, 0x02A0, 0x0320, 0x0C20, 0x5A20, 0x7A20, 0x0E00]
LISTED = {"AT": ISA_BASES, "ATE": ISA_BASES, "ISA Desk": ISA_BASES, "ISA Desk Plus": ISA_BASES, "PC": ISA_BASES,
          "ISA family": ISA_BASES, "Nimble 16": NIMBLE_BASES, "ISA PnP": PNP_BASES}
IRQS = [2, 3, 5, 7, 10, 11, 12, 15]
DMAS = [0, 3, 5, 6]


def hexed(n, digits=4):
    return "0x%0*X" % (digits, n)


class Machine:
    """One generated machine: the lines of its profile, and what it holds in words."""

    def __init__(self, number, rng):
        self.rng = rng
        self.lines = []
        self.words = []
        self.spaces = {}  # port space (interface) -> bases taken
        self.number = number

    def table(self, name, fields, array=True):
        self.lines.append("")
        self.lines.append("[[%s]]" % name if array else "[%s]" % name)
        for key, value in fields:
            self.lines.append("%s = %s" % (key, value))

    def free_base(self, choices, interface):
        taken = set()
        for space in (["Isa", "Eisa"] if interface is None else [interface]):
            taken |= self.spaces.get(space, set())
        free = [b for b in choices if b not in taken]
        if not free:
            return None
        base = self.rng.choice(free)
        for space in (["Isa", "Eisa"] if interface is None else [interface]):
            self.spaces.setdefault(space, set()).add(base)
        return base

    def board(self):
        rng = self.rng
        kind = rng.choice(list(LISTED))
        interface = rng.choice([None, None, "Isa", "Eisa"])
        listed = rng.random() < 0.8
        choices = LISTED[kind] if listed else UNLISTED + [b for k, bases in LISTED.items() if k != kind for b in bases if b not in LISTED[kind]]
        base = self.free_base(choices, interface)
        if base is None:
            return None
        fields = [("kind", '"%s"' % kind), ("base", hexed(base))]
        if interface:
            fields.append(("interface", '"%s"' % interface))
        if kind in ("ATE", "ISA Desk Plus"):
            fields.append(("irq", rng.choice(IRQS)))
        if kind == "ATE":
            fields.append(("dma", rng.choice(DMAS)))
        if kind in ("AT", "ATE", "ISA Desk", "ISA Desk Plus", "PC", "ISA family"):
            odd = rng.random()
            if odd < 0.08:
                fields.append(("identification", "0x4E"))
            elif odd < 0.16:
                fields.append(("vendor", "[0x00, 0x00, 0x%02X]" % rng.choice([0x12, 0xB6, 0x00])))
        if kind == "ISA family":
            fields.append(("board_type", "[0x%02X, 0x%02X]" % rng.choice([(0x04, 0x01), (0x0E, 0x03), (0x04, 0x0A), (0x0B, 0x00), (0x0E, 0x05), (0x22, 0x22)])))
            fields.append(("configuration", "0x%02X" % rng.randrange(256)))
        if kind == "Nimble 16":
            serial = rng.choice([rng.randrange(1, 0xFFFFFF), rng.randrange(1, 0xFFFFFF), 0, 0xFFFFFF])
            top = 0xB7 if rng.random() < 0.85 else rng.choice([0x12, 0xB6])
            fields.append(("identifier", hexed(top << 24 | serial, 8)))
            if rng.random() < 0.15:
                fields.append(("upper_bits", "0x%02X" % (rng.randrange(64) << 2)))
        if kind == "ISA PnP":
            fields.append(("irq", rng.choice([3, 5, 7, 9, 10, 11, 12, 15])))
            odd = rng.random()
            if odd < 0.1:
                fields.append(("signature", "[0x00, 0x6F, 0x72]"))
            elif odd < 0.18:
                fields.append(("signature", "[0x6F, 0x73]"))
            if rng.random() < 0.2:
                fields.append(("control_kept_bits", "0x%02X" % (rng.randrange(32) << 3)))
        self.table("board", fields)
        if kind == "ISA PnP":
            wiring = rng.choice(["fitted"] * 6 + ["none", "stuck low"])
            eeprom = []
            if wiring != "fitted":
                eeprom.append(("wiring", '"%s"' % wiring))
            else:
                if rng.random() < 0.3:
                    eeprom.append(("ack_delay", rng.choice([1, 3, 50, 2000])))
                if rng.random() < 0.2:
                    eeprom.append(("device_address", "0xA2"))
                if rng.random() < 0.3:
                    eeprom.append(("contents", "{ 0 = 0x%02X, 15 = 0x%02X }" % (rng.randrange(256), rng.choice([0xB7, 0xB7, 0x12]))))
            if eeprom:
                self.lines.append("[board.eeprom]")
                self.lines.extend("%s = %s" % f for f in eeprom)
        self.words.append("%s at %s%s" % (kind, hexed(base), "" if listed else " (unlisted)"))
        return base

    def make(self):
        rng = self.rng
        bases = [b for b in (self.board() for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4]))) if b is not None]
        if rng.random() < 0.15:
            start = rng.choice(ISA_BASES + PNP_BASES[:4])
            self.table("claimed", [("start", hexed(start)), ("length", rng.choice([1, 16, 32, 64]))] +
                       ([("interface", '"Isa"')] if rng.random() < 0.5 else []))
            self.words.append("ports claimed at %s" % hexed(start))
        cards = 0
        if bases and rng.random() < 0.3:
            cards += 1
            self.table("installed", [("service", '"OrvRIdur%d"' % cards), ("io_location", hexed(rng.choice(bases)))] +
                       ([("manufacturer", '"Orvell Networks"')] if rng.random() < 0.25 else []))
            self.words.append("a port adapter's driver installed")
        slots = {}
        if rng.random() < 0.3:
            count = rng.randrange(1, 5)
            for slot in sorted(rng.sample(range(1, 9), count)):
                what = rng.choice(['kind = "EISA"', 'kind = "EISA"', 'kind = "empty"', 'identifier = "QRK5004"', "identifier = 0x0450110E"])
                key, value = what.split(" = ")
                fields = [("slot", slot), (key, value)]
                if rng.random() < 0.2 and value != '"empty"':
                    fields.append(("functions", rng.randrange(0, 4)))
                self.table("eisa", fields)
                slots.setdefault("eisa", []).append(slot)
            self.words.append("EISA slot records")
        if rng.random() < 0.2:
            count = rng.randrange(1, 5)
            for slot in sorted(rng.sample(range(1, 12), count)):
                what = rng.choice(['kind = "MC16"', 'kind = "MC32"', 'kind = "empty"', "identifier = 0xDDFF"])
                key, value = what.split(" = ")
                self.table("mca", [("slot", slot), (key, value)])
                slots.setdefault("mca", []).append(slot)
            self.words.append("Micro Channel POS records")
        if rng.random() < 0.25:
            fields = []
            if rng.random() < 0.9:
                fields.append(("port", hexed(rng.choice(PC_CARD_BASES[:6] + [0x0280]))))
            if rng.random() < 0.9:
                fields.append(("irq", rng.choice([3, 5, 10, 11])))
            self.table("pccard", fields, array=False)
            self.words.append("a PC Card")
        if rng.random() < 0.3:
            used = set()
            for _ in range(rng.randrange(1, 4)):
                bus, slot = rng.choice([0, 0, 1]), rng.randrange(32)
                if (bus, slot) in used:
                    continue
                used.add((bus, slot))
                what = rng.choice(['kind = "PCI"', 'kind = "PCI BM"', "vendor = 0x8086\ndevice = 0x1229", "vendor = 0x1D5C\ndevice = 0x0007"])
                fields = [("bus", bus), ("slot", slot)] + [tuple(line.split(" = ")) for line in what.split("\n")]
                self.table("pci", fields)
                slots.setdefault("pci", []).append(slot)
            self.words.append("PCI devices")
        if slots and rng.random() < 0.3:
            cards += 1
            family = rng.choice(sorted(slots))
            self.table("installed", [("service", '"OrvRIdur%d"' % cards), ("slot", rng.choice(slots[family]))] +
                       ([("manufacturer", '"Orvell Networks"')] if rng.random() < 0.25 else []))
            self.words.append("a slot adapter's driver installed")
        if rng.random() < 0.15:
            call = rng.choice(["check ports", "read port", "write port", "read PCI"])
            if rng.random() < 0.2 and bases:
                self.table("fault", [("port", hexed(rng.choice(bases) + rng.choice([0, 8, 9])))])
            else:
                self.table("fault", [("call", '"%s"' % call), ("nth", rng.randrange(1, 40))])
            self.words.append("a failing call")
        if rng.random() < 0.06:
            self.table("library", [rng.choice([("loaded", "false"), ("pci_entry_point", "false")])], array=False)
            self.words.append("netdtect.dll without its PCI entry point or not loaded")
        head = ['description = "Generated machine %03d: %s"' % (self.number, ", ".join(self.words) or "nothing of the maker's"),
                "processors = %d" % rng.choice([1, 1, 2, 4])]
        return "# Made by tools/corpus.py make from its seed; remade, it is the same.\n" + "\n".join(head + self.lines) + "\n"


def generated(count, seed):
    """The generated machines: (name, profile text), the same for the same seed."""
    for number in range(1, count + 1):
        yield "gen-%03d" % number if count < 1000 else "gen-%04d" % number, Machine(number, random.Random("%d-%d" % (seed, number))).make()


def check_arguments(check):
    """The arguments of `ncdetect --verify` for one typed check: [TYPE, BUS, NAME=VALUE...]."""
    return ["--verify", check[0], "--bus", check[1]] + list(check[2:])


def machines_to_make(args, work):
    """(name, profile, made from, checks) of every machine a make records, in order."""
    machines = []
    if not args.no_examples:
        for profile in sorted(glob.glob(os.path.join(EXAMPLES, "*.toml"))):
            name = os.path.splitext(os.path.basename(profile))[0]
            machines.append(("example-" + name, profile, "examples/machines/" + os.path.basename(profile), []))
    written = []
    if not args.no_named:
        written += [(m.name, m.text(), "tools/corpus.py make, the named machine " + m.name, m.checks)
                    for m in corpus_machines.NAMED]
    written += [(name, text, "tools/corpus.py make --seed %d, %s" % (args.seed, name), [])
                for name, text in generated(args.count, args.seed)]
    for name, text, made_from, checks in written:
        profile = os.path.join(work, name + ".toml")
        with open(profile, "w") as f:
            f.write(text)
        machines.append((name, profile, made_from, checks))
    return machines


def make(args):
    os.makedirs(args.out, exist_ok=True)
    os.environ.setdefault("SOURCE_DATE_EPOCH", "0")
    work = tempfile.mkdtemp(prefix="corpus-")
    made = []
    try:
        for name, profile, made_from, checks in machines_to_make(args, work):
            recording = os.path.join(args.out, name + RECORDING)
            doc = run_json([args.ncdetect], profile, ["--record", recording])
            if doc["status"] == 2 or not os.path.exists(recording):
                raise RuntimeError("%s: not recorded" % name)
            write_expected(recording, doc, made_from)
            made.append(name)
            # Each typed check is a recording of its own, of the check alone as typed and answered on this
            # machine; its expected answers are those of its replay, as a gate reads them.
            for number, check in enumerate(checks, 1):
                checked = "%s.check-%d" % (name, number)
                check_recording = os.path.join(args.out, checked + RECORDING)
                tool = subprocess.run([args.ncdetect, "--machine", profile, "--record", check_recording] + check_arguments(check),
                                      capture_output=True)
                if tool.returncode == 2 or not os.path.exists(check_recording):
                    raise RuntimeError("%s: the check %s was not recorded: %s" % (name, " ".join(check),
                                                                                   tool.stderr.decode("utf-8", "replace")[:500]))
                write_expected(check_recording, run_json([args.ncdetect], check_recording), made_from + ", its check " + " ".join(check))
                made.append(checked)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    # A whole make leaves only what it made: a machine an earlier make made and this one does not (a named
    # machine renamed or taken out, an example gone, a smaller count) goes; a field machine stays.
    for sidecar in sorted(glob.glob(os.path.join(args.out, "*" + EXPECTED))):
        name = os.path.basename(sidecar)[: -len(EXPECTED)]
        if args.no_examples or args.no_named:
            break
        if name not in made and not made_by_hand(sidecar) and made_by_make(sidecar):
            for stale in (sidecar, os.path.join(args.out, name + RECORDING)):
                if os.path.exists(stale):
                    os.remove(stale)
            print("removed %s: no longer made" % name)
    print("%d machines recorded into %s" % (len(made), args.out))
    return 0


def made_by_make(sidecar):
    """Whether the expected answers are of a machine a make records (an example, a named or generated one)."""
    try:
        with open(sidecar) as f:
            made_from = json.load(f).get("madeFrom", "")
    except (OSError, ValueError):
        return False
    return made_from.startswith("tools/corpus.py make") or made_from.startswith("examples/machines/")


def made_by_hand(sidecar):
    """Whether the expected answers are of a machine added by hand (tools/corpus.py expect), not made."""
    try:
        with open(sidecar) as f:
            return json.load(f).get("madeFrom", "").startswith("the field")
    except (OSError, ValueError):
        return False


def remade(args):
    """The corpus made afresh from its seed, compared with DIR file by file."""
    fresh = tempfile.mkdtemp(prefix="corpus-remade-")
    try:
        made = argparse.Namespace(ncdetect=args.ncdetect, count=100, seed=1, out=fresh, no_examples=False, no_named=False)
        # The committed corpus carries the time 0, whatever the environment's SOURCE_DATE_EPOCH.
        os.environ["SOURCE_DATE_EPOCH"] = "0"
        with open(os.devnull, "w") as quiet:
            saved, sys.stdout = sys.stdout, quiet
            try:
                make(made)
            finally:
                sys.stdout = saved
        ours = set(os.listdir(fresh))
        theirs = {n for n in os.listdir(args.dir) if n.endswith(RECORDING) or n.endswith(EXPECTED)}
        for name in sorted(theirs - ours):
            stem = name[: -len(RECORDING)] if name.endswith(RECORDING) else name[: -len(EXPECTED)]
            if made_by_hand(os.path.join(args.dir, stem + EXPECTED)):
                theirs.discard(name)
        problems = ["%s: made, but missing from %s" % (n, args.dir) for n in sorted(ours - theirs)]
        problems += ["%s: in %s, but the make does not make it" % (n, args.dir) for n in sorted(theirs - ours)]
        for name in sorted(ours & theirs):
            with open(os.path.join(fresh, name), "rb") as f, open(os.path.join(args.dir, name), "rb") as g:
                a, b = f.read(), g.read()
            if a != b:
                line = next((i for i, (x, y) in enumerate(zip(a.split(b"\n"), b.split(b"\n"))) if x != y),
                            min(a.count(b"\n"), b.count(b"\n"))) + 1
                problems.append("%s: differs from what the make makes, from line %d" % (name, line))
    finally:
        shutil.rmtree(fresh, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        print("%d files of %s are not what `python3 tools/corpus.py make` makes; remake it with that command and "
              "review the difference" % (len(problems), args.dir))
        return 1
    print("%d files, each what the make makes" % len(ours))
    return 0


def expect(args):
    for recording in args.recordings:
        if not recording.endswith(RECORDING):
            print("corpus.py: %s: a recording of the corpus is named NAME%s" % (recording, RECORDING), file=sys.stderr)
            return 2
        doc = run_json([args.ncdetect], recording)
        write_expected(recording, doc, "the field: replayed by %s" % os.path.basename(args.ncdetect))
        print("%s: %d adapters, %d checks, exit status %d" % (recording, len(doc.get("adapters", [])), len(doc.get("checks", [])), doc["status"]))
    return 0


def differences(expected, replayed, path=""):
    """Every field where the replay's answers are not the expected ones."""
    if isinstance(expected, dict) and isinstance(replayed, dict):
        found = []
        for key in sorted(set(expected) | set(replayed)):
            found += differences(expected.get(key), replayed.get(key), path + "." + key if path else key)
        return found
    if isinstance(expected, list) and isinstance(replayed, list) and len(expected) == len(replayed):
        found = []
        for i, (e, r) in enumerate(zip(expected, replayed)):
            found += differences(e, r, "%s[%d]" % (path, i))
        return found
    if expected != replayed:
        return ["%s: expected %s, replayed %s" % (path, json.dumps(expected, ensure_ascii=False), json.dumps(replayed, ensure_ascii=False))]
    return []


def compared_reports(command, recordings):
    """Every recording's detection document from one run of --compare of the library with itself (ncdetect.exe),
    by recording; the two runs of each must agree."""
    tool = subprocess.run(list(command) + ["--compare", "OrvNcDet.dll", "OrvNcDet.dll", "--machine"] + recordings + ["--json"], capture_output=True)
    try:
        doc = json.loads(tool.stdout.decode("utf-8", "replace"))
    except ValueError:
        raise RuntimeError("--compare printed no JSON (exit status %d): %s" % (tool.returncode, tool.stderr.decode("utf-8", "replace")[:500]))
    reports = {}
    for machine in doc.get("machines", []):
        if machine.get("refused"):
            reports[machine["file"]] = RuntimeError(machine["refused"])
        elif not machine["same"]:
            reports[machine["file"]] = RuntimeError("the library's two runs differ: %s" % machine["differences"][0]["where"])
        else:
            reports[machine["file"]] = machine["runs"][0]["report"]
    return reports


def carries_checks(recording):
    """Whether the expected answers of a recording hold checks (a recording of typed checks)."""
    try:
        with open(recording[: -len(RECORDING)] + EXPECTED) as f:
            return "checks" in json.load(f)["answers"]
    except (OSError, ValueError, KeyError):
        return False


def check(args):
    # A program's path is taken whole, whatever it holds; else a command line, split as the shell splits it.
    command = [args.ncdetect] if os.path.isfile(args.ncdetect) else shlex.split(args.ncdetect)
    recordings = sorted(glob.glob(os.path.join(args.dir, "*" + RECORDING)))
    if args.only:
        recordings = [r for r in recordings if fnmatch.fnmatch(os.path.basename(r), args.only)]
    passed = failed = 0
    if not recordings:
        print("FAIL: no recording in %s" % args.dir)
        failed += 1
    # A recording of checks is replayed one run each, even --by-compare: the comparison's report is the
    # detection's, and holds the two runs' checks to each other, not to the answers expected of them.
    checked = {r for r in recordings if carries_checks(r)}
    compared = [r for r in recordings if r not in checked]
    reports = compared_reports(command, compared) if args.by_compare and compared else {}
    for recording in recordings:
        name = os.path.basename(recording)
        sidecar = recording[: -len(RECORDING)] + EXPECTED
        try:
            with open(sidecar) as f:
                expected = json.load(f)["answers"]
            if args.by_compare and recording not in checked:
                report = reports.get(recording, RuntimeError("--compare did not name it"))
                if isinstance(report, Exception):
                    raise report
                del expected["searches"]
                replayed = summary(report)
                del replayed["searches"]
            else:
                replayed = summary(run_json(command, recording))
            found = differences(expected, replayed)
        except (OSError, ValueError, KeyError, RuntimeError) as e:
            found = [str(e)]
        if found:
            failed += 1
            print("FAIL %s: %d answers differ" % (name, len(found)))
            for line in found[:10]:
                print("  " + line)
        else:
            passed += 1
    for stray in sorted(glob.glob(os.path.join(args.dir, "*" + EXPECTED))):
        if not os.path.exists(stray[: -len(EXPECTED)] + RECORDING):
            print("FAIL %s: expected answers without their recording" % os.path.basename(stray))
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("make", help="record the example machines, the named ones and the generated ones")
    p.add_argument("--ncdetect", default=os.path.join(SOURCE, "build", "ncdetect"))
    p.add_argument("--count", type=int, default=100)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--out", default=os.path.join(SOURCE, "tests", "corpus"))
    p.add_argument("--no-examples", action="store_true", help="without the example machines")
    p.add_argument("--no-named", action="store_true", help="without the named machines")
    p = sub.add_parser("remade", help="make the corpus afresh and name every file that differs from DIR's")
    p.add_argument("--ncdetect", default=os.path.join(SOURCE, "build", "ncdetect"))
    p.add_argument("dir", nargs="?", default=os.path.join(SOURCE, "tests", "corpus"))
    p = sub.add_parser("expect", help="write the expected answers of recordings added by hand")
    p.add_argument("--ncdetect", default=os.path.join(SOURCE, "build", "ncdetect"))
    p.add_argument("recordings", nargs="+")
    p = sub.add_parser("check", help="replay every recording and compare its answers with the expected ones")
    p.add_argument("--ncdetect", default=os.path.join(SOURCE, "build", "ncdetect"), help="the command that runs ncdetect")
    p.add_argument("--only", help="only the recordings whose names match this pattern")
    p.add_argument("--by-compare", action="store_true",
                   help="ncdetect.exe: every recording in one run of --compare of the library with itself; the answers "
                        "without the places of each search, which the explanation gives")
    p.add_argument("dir")
    args = parser.parse_args()
    try:
        return {"make": make, "remade": remade, "expect": expect, "check": check}[args.command](args)
    except RuntimeError as e:
        print("corpus.py: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
