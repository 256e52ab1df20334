#!/usr/bin/env python3
"""Copies the guides into the folder a package installs them in (/usr/share/doc/PACKAGE, the
Windows archive), with links that work there: a link to a file that comes along is kept (or
follows it to its new name), LICENSE and CHANGELOG.md lead to a Debian package's copyright and
changelog.gz, and a link to anything left behind (a source folder) becomes its plain text.
    doc-tree.py SOURCE_DIR OUTPUT_DIR FILE[=NEW_NAME]...   (paths relative to each folder)"""
import pathlib
import posixpath
import re
import shutil
import sys

REPLACED = {"LICENSE": "copyright", "CHANGELOG.md": "changelog.gz"}
LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")


def relink(text, here, present, replaced):
    """here: the page's path in the source; present: source path -> path in the output."""
    here_out = present[here]

    def one(match):
        image, label, target = match.groups()
        path, hash_, anchor = target.partition("#")
        if not path or re.match(r"^[a-z]+:", path):
            return match.group(0)  # an anchor in the same page, or a web address
        wanted = posixpath.normpath(posixpath.join(posixpath.dirname(here), path))
        if wanted in replaced:
            wanted, hash_, anchor = replaced[wanted], "", ""
        elif wanted in present:
            wanted = present[wanted]
        else:
            return label
        relative = posixpath.relpath(wanted, posixpath.dirname(here_out) or ".")
        return f"{image}[{label}]({relative}{hash_}{anchor})"

    return LINK.sub(one, text)


def main():
    source, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    present = dict((arg.split("=", 1) * 2)[:2] for arg in sys.argv[3:])
    # LICENSE and CHANGELOG.md as a Debian package has them, unless they come along themselves.
    replaced = {name: new for name, new in REPLACED.items() if name not in present}
    shutil.rmtree(output, ignore_errors=True)
    for name, new_name in present.items():
        target = output / new_name
        target.parent.mkdir(parents=True, exist_ok=True)
        if name.endswith(".md"):
            text = (source / name).read_text(encoding="utf-8")
            target.write_text(relink(text, name, present, replaced), encoding="utf-8")
        else:
            shutil.copyfile(source / name, target)


if __name__ == "__main__":
    main()
