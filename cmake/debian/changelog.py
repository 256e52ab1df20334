#!/usr/bin/env python3
"""Makes the Debian changelog (changelog.gz, gzipped as Debian keeps it) from CHANGELOG.md:
one entry per released version, newest first, each line of its groups as one item.
    changelog.py CHANGELOG.md SOURCE_NAME VERSION "Name <address>" OUTPUT
The newest release in CHANGELOG.md must be VERSION, so that the package's version and its
changelog cannot drift apart; what is still under Unreleased is in no release yet."""
import datetime
import gzip
import re
import sys
import textwrap

HEADING = re.compile(r"^## \[(\d+\.\d+\.\d+)\] - (\d{4}-\d{2}-\d{2})\s*$")


def plain(text):
    """Markdown's inline marks as plain text: links by their text, code without backticks."""
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    return re.sub(r"\s+", " ", text.replace("`", "")).strip()


def releases(markdown):
    """[(version, date, [(group, item), ...])] in the order of the file."""
    found = []
    group = None
    item = None
    for line in markdown.splitlines():
        heading = HEADING.match(line)
        if heading:
            found.append((heading.group(1), heading.group(2), []))
            group = item = None
        elif line.startswith("## "):
            found.append((None, None, []))  # Unreleased, or anything not a release
            group = item = None
        elif line.startswith("### ") and found:
            group = line[4:].strip()
            item = None
        elif line.startswith("- ") and found and group:
            item = [group, line[2:]]
            found[-1][2].append(item)
        elif line.startswith("  ") and item is not None:
            item[1] += " " + line.strip()
        elif not line.strip():
            item = None
    return [(v, d, [(g, plain(t)) for g, t in items]) for v, d, items in found if v]


def entry(source, version, date, items, maintainer):
    lines = [f"{source} ({version}) unstable; urgency=medium", ""]
    for group, text in items:
        lines += textwrap.wrap(f"{group}: {text}", width=78, initial_indent="  * ",
                               subsequent_indent="    ", break_on_hyphens=False)
    if not items:
        lines.append("  * Release.")
    day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    lines += ["", f" -- {maintainer}  {day.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
    return "\n".join(lines) + "\n"


def main():
    changelog, source, version, maintainer, output = sys.argv[1:6]
    with open(changelog, encoding="utf-8") as f:
        found = releases(f.read())
    if not found or found[0][0] != version:
        newest = found[0][0] if found else "none"
        sys.exit(f"{changelog}: the newest release is {newest}, the project's version {version}; "
                 f"give {version} its section (## [{version}] - YYYY-MM-DD)")
    text = "\n".join(entry(source, v, d, items, maintainer) for v, d, items in found)
    # Reproducible and as small as gzip makes it: no name, no time stamp, level 9.
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
