#!/usr/bin/env bash
# The release archive's documents hold in the archive as it is unpacked: every link of a shipped document and
# every path or document it names in code (docs/ncdetect-json.md, examples/machines/, a .md, .txt, .toml or
# .reg file) is there, relative to the document or to the archive's top; no document sends the reader to the source
# tree's README, which does not ship; and README.txt describes every file and folder at the archive's top.
# usage: release_archive_documents.sh BUILD_DIR
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$(bash "$here/../../tools/package.sh" --from "$build" "$work/release" | tail -1)
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
root=$(echo "$work"/unpacked/OrvNcDet-*)
python3 - "$root" <<'PYTHON'
import os, re, sys
root = sys.argv[1]
wrong = []

def exists(doc, target):
    target = target.split("#")[0].replace("\\", "/")
    if not target:
        return True
    return any(os.path.exists(os.path.normpath(os.path.join(base, target)))
               for base in (os.path.dirname(doc), root))

# A path (a/b, a/b/) or a document or profile by name; ~/... and C:\... are the user's machine's.
NAMED = re.compile(r"^[\w.-]+(/[\w.-]+)+/?$|^[\w.-]+\.(md|txt|toml|reg)$")
docs = sorted(os.path.join(folder, f) for folder, _, files in os.walk(root) for f in files if f.endswith(".md"))
if not docs:
    wrong.append("no documents in the archive")
for doc in docs:
    name = os.path.relpath(doc, root)
    fenced = False
    for number, line in enumerate(open(doc, encoding="utf-8"), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if not re.match(r"^[a-z]+:", target) and not exists(doc, target):
                wrong.append(f"{name}:{number}: the link {target} leads nowhere in the archive")
        for code in re.findall(r"`([^`]+)`", line):
            if NAMED.match(code) and not exists(doc, code):
                wrong.append(f"{name}:{number}: {code} is not in the archive")
        if re.search(r"\bREADME(\.md|'s)", line):
            wrong.append(f"{name}:{number}: names the README, which the archive does not hold")

readme = open(os.path.join(root, "README.txt"), encoding="utf-8").read().replace("\\", "/")
for entry in sorted(set(os.listdir(root)) - {"README.txt"}):
    if not re.search(r"^" + re.escape(entry) + r"(/\S*)? ", readme, re.MULTILINE):
        wrong.append(f"README.txt does not describe {entry}")

for line in wrong:
    print("FAILED:", line)
print(f"{len(docs)} documents checked")
sys.exit(1 if wrong else 0)
PYTHON
