#!/usr/bin/env python3
"""Reads back a spreadsheet written by the export, independently of our code.

Prints JSON: {"format": "xls"|"xlsx", "cells": {"A1": {"t": "text"|"number"|"date", "v": ..., "f": fmt}},
"widths": {"A": chars}}. .xls through xlrd, .xlsx through zipfile and the XML parts.
"""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET


def col_name(i):
    s = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    cells = {}
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            xf = book.xf_list[cell.xf_index]
            fmt = book.format_map[xf.format_key].format_str
            kind = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
                    xlrd.XL_CELL_DATE: "date"}.get(cell.ctype, str(cell.ctype))
            cells[col_name(c) + str(r + 1)] = {"t": kind, "v": cell.value, "f": fmt}
    widths = {col_name(c): info.width / 256.0 for c, info in sheet.colinfo_map.items()}
    return {"format": "xls", "sheet": sheet.name, "cells": cells, "widths": widths}


NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
BUILTIN = {0: "General", 14: "m/d/yyyy"}


def unescape(text):
    # Office Open XML writes control characters such as a carriage return as _xHHHH_.
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def text_of(node):
    return unescape("".join(t.text or "" for t in node.iter("{%s}t" % NS["m"])))


def read_xlsx(path):
    z = zipfile.ZipFile(path)
    shared = []
    if "xl/sharedStrings.xml" in z.namelist():
        root = ET.fromstring(z.read("xl/sharedStrings.xml"))
        shared = [text_of(si) for si in root.findall("m:si", NS)]
    styles = ET.fromstring(z.read("xl/styles.xml"))
    numfmts = dict(BUILTIN)
    for nf in styles.findall("m:numFmts/m:numFmt", NS):
        numfmts[int(nf.get("numFmtId"))] = nf.get("formatCode")
    xfs = [int(xf.get("numFmtId", "0")) for xf in styles.findall("m:cellXfs/m:xf", NS)]
    sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    cells = {}
    for c in sheet.iter("{%s}c" % NS["m"]):
        ref, t = c.get("r"), c.get("t", "n")
        fmt = numfmts.get(xfs[int(c.get("s", "0"))], "?")
        if c.find("m:f", NS) is not None:
            cells[ref] = {"t": "formula", "v": c.find("m:f", NS).text, "f": fmt}
        elif t == "s":
            cells[ref] = {"t": "text", "v": shared[int(c.find("m:v", NS).text)], "f": fmt}
        elif t == "inlineStr":
            cells[ref] = {"t": "text", "v": text_of(c.find("m:is", NS)), "f": fmt}
        elif t == "str":
            cells[ref] = {"t": "text", "v": unescape(c.find("m:v", NS).text or ""), "f": fmt}
        else:
            low = fmt.lower()
            is_date = any(ch in low for ch in "ymd") and fmt != "General"
            cells[ref] = {"t": "date" if is_date else "number", "v": float(c.find("m:v", NS).text), "f": fmt}
    widths = {}
    for col in sheet.findall("m:cols/m:col", NS):
        for i in range(int(col.get("min")), int(col.get("max")) + 1):
            widths[col_name(i - 1)] = float(col.get("width"))
    return {"format": "xlsx", "sheet": "Sheet1", "cells": cells, "widths": widths}


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        magic = f.read(8)
    if magic.startswith(b"PK"):
        out = read_xlsx(path)
    elif magic == b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
        out = read_xls(path)
    else:
        sys.exit("not a spreadsheet: %r" % magic)
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
