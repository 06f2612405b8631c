"""Writes the Python form of the public header's named code characters.

    gen_codes.py ZantuVextCodes.h OUT.py

Each ``namespace Name { const char Member = 'c'; }`` inside ``namespace ZantuVextCode`` becomes a
nested class, so that a script writes ``ZantuVextCode.PriceKind.Limit`` as a C++ program does.
"""
import re
import sys

OPEN = re.compile(r"^namespace (\w+) \{")
CONST = re.compile(r"^const char (\w+) = '(.)';")


def main(header, out):
    groups = []
    with open(header, encoding="ascii") as source:
        for line in source:
            opened = OPEN.match(line)
            if opened and opened.group(1) != "ZantuVextCode":
                groups.append((opened.group(1), []))
                continue
            const = CONST.match(line)
            if const:
                if not groups:
                    sys.exit(f"{header}: a code outside a group: {line.strip()}")
                groups[-1][1].append((const.group(1), const.group(2)))
    if not groups:
        sys.exit(f"{header}: no codes found")
    lines = ['"""Named code characters of the public records (written from ZantuVextCodes.h)."""', "",
             "", "class ZantuVextCode:"]
    for name, members in groups:
        lines.append(f"    class {name}:")
        lines.extend(f"        {member} = {value!r}" for member, value in members)
        lines.append("")
    with open(out, "w", encoding="ascii") as target:
        target.write("\n".join(lines).rstrip() + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
