#!/usr/bin/env python3
"""Writes the binding tables of the Python modules from the public headers, so that the headers stay
the one place where records, callbacks and operations are listed.

    gen_tables.py OUTDIR SHARED_HEADER TRADER_HEADER MD_HEADER

For every header it writes <Stem>Records.inc with one row per record and member:
    KDX_PY_RECORD(Record, Doc)  KDX_PY_MEMBER(Record, Member, Doc)  KDX_PY_END_RECORD(Record)
(ReservedN members are padding and are left out), and for each API header <Stem>Callbacks.inc and
<Stem>Operations.inc:
    KDX_PY_CALLBACK(Name, Kind, (Type a0, ...), (a0, ...), "name0, ...", Doc)   Kind: EVENT, REPLY, PUSH, REFUSED
    KDX_PY_OPERATION(Name, Kind, Doc, pybind11::arg("name0"), ...)              Kind: PLAIN, REFUSED
Operations that take texts, lists or the callback object are bound by hand and not listed. Doc is the
header's comment above the declaration (and, for a member, the one beside it), as a C string.
"""
import re
import sys

HAND_BOUND = {"Release", "Init", "Join", "CurrentTradingDay", "AddFront", "SetSpi", "SubscribeQuotes",
              "UnsubscribeQuotes"}


# "23: ", "5, 6: ", "11 (S) ", "31-35: ": the slot numbers and threads that open a C++ comment.
SLOT_PREFIX = re.compile(r"^\d+(\s*[-,]\s*\d+)*\s*(\([CS]\))?\s*:?\s*")


def docs(raw):
    """The comment above each declaration: ("fn", Name), ("struct", Name), ("member", Struct, Name)."""
    found, comment, struct = {}, [], None
    for line in raw.splitlines():
        stripped = line.strip()
        if stripped.startswith("//"):
            comment.append(stripped[2:].strip())
            continue
        text = " ".join(comment)
        comment = []
        m = re.match(r"struct\s+(CZantuVext\w+)\s*\{", stripped)
        if m:
            struct = m.group(1)
            found[("struct", struct)] = text
            continue
        if stripped.startswith("};"):
            struct = None
            continue
        m = re.match(r"virtual\s+[\w\s*]+?\b(\w+)\s*\(", stripped)
        if m:
            found.setdefault(("fn", m.group(1)), SLOT_PREFIX.sub("", text))
            continue
        m = re.match(r"(?:char|int|double)\s+(\w+)\s*(?:\[\s*\d+\s*\])?\s*;\s*(?://\s*(.*))?$", stripped)
        if m and struct:
            found[("member", struct, m.group(1))] = " ".join(x for x in (text, m.group(2) or "") if x)
    return found


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: " " + m.group(0)[2:-2].strip() + "@ ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def class_body(text, keyword, name):
    m = re.search(r"\b%s\s+(?:\w+\s+)?%s\s*\{" % (keyword, name), text)
    if not m:
        raise SystemExit("no %s %s" % (keyword, name))
    depth, i = 1, m.end()
    while depth:
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    return text[m.end():i - 1]


def records(text, doc):
    rows = []
    for m in re.finditer(r"\bstruct\s+(CZantuVext\w+)\s*\{(.*?)\};", text, flags=re.S):
        rows.append("KDX_PY_RECORD(%s, %s)" % (m.group(1), c_string(doc.get(("struct", m.group(1)), ""))))
        for member in re.finditer(r"\b(char|int|double)\s+(\w+)\s*(\[\s*\d+\s*\])?\s*;", m.group(2)):
            if not member.group(2).startswith("Reserved"):
                text_ = doc.get(("member", m.group(1), member.group(2)), "")
                rows.append("    KDX_PY_MEMBER(%s, %s, %s)" % (m.group(1), member.group(2), c_string(text_)))
        rows.append("KDX_PY_END_RECORD(%s)" % m.group(1))
    return rows


def parameters(text):
    """(type, name) pairs; a name given only as a comment (`int /*requestId*/`) is taken from it."""
    result = []
    for p in filter(None, (x.strip() for x in text.split(","))):
        m = re.match(r"^(?:const\s+)?(\w+)\s*(\**)\s*(?:(\w+)@?)?\s*(\[\])?$", p)
        if not m:
            raise SystemExit("cannot read parameter: " + p)
        result.append((m.group(1) + m.group(2) + (m.group(4) or ""), m.group(3)))
    return result


def callbacks(text, spi, doc):
    rows = []
    for m in re.finditer(r"virtual\s+void\s+(On\w+)\s*\(([^)]*)\)\s*\{\s*\}", class_body(text, "class", spi)):
        name, params = m.group(1), parameters(m.group(2))
        if name.startswith("OnReserved"):
            continue
        types = [t for t, _ in params]
        if name.startswith("OnRefusedReply"):
            kind = "REFUSED"
        elif len(types) == 4 and types[2:] == ["int", "bool"]:
            kind = "REPLY"
        elif types and types[0].endswith("*"):
            kind = "PUSH"
        else:
            kind = "EVENT"
        declared = ", ".join("%s a%d" % (t, i) for i, t in enumerate(types))
        passed = ", ".join("a%d" % i for i in range(len(types)))
        names = ", ".join(n or "arg%d" % i for i, (_, n) in enumerate(params))
        rows.append('KDX_PY_CALLBACK(%s, %s, (%s), (%s), "%s", %s)'
                    % (name, kind, declared, passed, names, c_string(doc.get(("fn", name), ""))))
    return rows


def operations(text, api, doc):
    rows = []
    for m in re.finditer(r"virtual\s+[\w\s*]+?\b(\w+)\s*\(([^)]*)\)\s*=\s*0\s*;", class_body(text, "class", api)):
        name = m.group(1)
        if name in HAND_BOUND:
            continue
        params = parameters(m.group(2))
        kind = "REFUSED" if name.startswith("RefusedRequest") else "PLAIN"
        names = "".join(', pybind11::arg("%s")' % n for _, n in params) if all(n for _, n in params) else ""
        rows.append("KDX_PY_OPERATION(%s, %s, %s%s)" % (name, kind, c_string(doc.get(("fn", name), "")), names))
    return rows


def write(path, rows):
    text = "// Written by python/bindings/gen_tables.py from the public headers; do not edit.\n" + \
        "\n".join(rows) + "\n"
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def main():
    out, shared, trader, md = sys.argv[1:5]
    for stem, header, api in (("Shared", shared, None), ("Trader", trader, "CZantuVextTraderApi"),
                              ("Md", md, "CZantuVextMdApi")):
        with open(header, encoding="utf-8") as f:
            raw = f.read()
        text = strip_comments(raw)
        doc = docs(raw)
        write("%s/%sRecords.inc" % (out, stem), records(re.sub(r"@", "", text), doc))
        if api:
            write("%s/%sCallbacks.inc" % (out, stem), callbacks(text, api.replace("Api", "Spi"), doc))
            write("%s/%sOperations.inc" % (out, stem), operations(text, api, doc))


if __name__ == "__main__":
    main()
