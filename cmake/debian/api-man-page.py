#!/usr/bin/env python3
"""Makes tovi(3), the API manual page, from docs/api.md (which scripts/api-doc makes from the
comments of include/tovi.h), gzipped as Debian keeps manual pages.
    api-man-page.py docs/api.md VERSION OUTPUT.3.gz"""
import gzip
import re
import sys


def roff_text(text):
    """Markdown inline text as roff: backslashes escaped, `code` in bold."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"`([^`]*)`", r"\\fB\1\\fR", text)
    return text


def roff_line(text):
    """One output line: no line may start with a control character."""
    return "\\&" + text if text[:1] in (".", "'") else text


def page(markdown, version):
    out = [f'.TH TOVI 3 "" "tovi {version}" "Library Functions Manual"',
           ".SH NAME", "tovi \\- host interface of the contactless card reader library",
           ".SH SYNOPSIS", ".nf", ".B #include <tovi.h>", ".PP",
           ".B cc host.c $(pkg\\-config \\-\\-cflags \\-\\-libs tovi)", ".fi",
           ".SH DESCRIPTION"]
    in_code = False
    for line in markdown.splitlines():
        if line.startswith("<!--") or line.startswith("# "):
            continue
        if line.startswith("```"):
            out += [".PP", ".nf"] if not in_code else [".fi"]
            in_code = not in_code
        elif in_code:
            out.append(roff_line(line.replace("\\", "\\e")))
        elif line.startswith("## "):
            out.append(".SH " + roff_text(line[3:]).upper())
        elif line.startswith("### "):
            out.append(".SS " + roff_text(line[4:]))
        elif line.startswith("|"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            if cells[0] in ("Name", "Step") or set(cells[0]) <= set("-: "):
                continue  # a table's heading and rule
            out += [".TP", roff_line(roff_text(f"{cells[0]} ({cells[1]})")),
                    roff_line(roff_text(" ".join(cells[2:])))]
        elif line.startswith("- "):
            out += [".IP \\(bu 2", roff_line(roff_text(line[2:]))]
        elif line.strip():
            if out[-1].startswith((".SH", ".SS", ".fi", ".TP")) or out[-1] == "":
                out.append(".PP")
            out.append(roff_line(roff_text(line)))
        else:
            out.append("")
    out += [".SH SEE ALSO", ".BR tovi (1),", ".BR tovi\\-sim (1)"]
    text = "\n".join(line for i, line in enumerate(out) if line or (i and out[i - 1]))
    return re.sub(r"\n\n+", "\n", text) + "\n"


def main():
    source, version, output = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        text = page(f.read(), version)
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
