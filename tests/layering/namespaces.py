#!/usr/bin/env python3
"""Each library's code is in the namespace of its folder: a file under src/FOLDER/ defines things
in duskloom::FOLDER (or a namespace inside it) and opens another library's namespace only to
declare a type ahead. The vocabulary of every library (base/) and the text helpers (text/, one
namespace per kind of text) are the exceptions, by design."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1])
EXEMPT = {"base", "text"}
BLOCK = re.compile(r"^namespace duskloom(?:::(\w+))?[\w:]* \{\n(.*?)^\}", re.S | re.M)
FORWARD = re.compile(r"^(?:struct|class) \w+;$")

faults = []
for path in sorted((ROOT / "src").rglob("*")):
    if path.suffix not in (".hpp", ".cpp") or len(path.relative_to(ROOT / "src").parts) < 2:
        continue
    folder = path.relative_to(ROOT / "src").parts[0]
    if folder in EXEMPT:
        continue
    for match in BLOCK.finditer(path.read_text()):
        namespace, body = match.group(1), match.group(2)
        if namespace == folder:
            continue
        lines = [line.strip() for line in body.splitlines() if line.strip()]
        if lines and all(FORWARD.match(line) for line in lines):
            continue
        name = f"duskloom::{namespace}" if namespace else "duskloom"
        faults.append(f"{path.relative_to(ROOT)}: namespace {name} in folder {folder}/")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
