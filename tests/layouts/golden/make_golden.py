#!/usr/bin/env python3
"""Writes the golden access-condition reports (922 bytes and a NUL, code page 936).

Made apart from the library on purpose: the rows and lines are typed in from the report's
definition and the access codes of each input are worked out by hand, so the files check the
library rather than repeat it. Run once; the files are committed.
"""
import pathlib

DATA_ROWS = [
    "|KeyA/B    |KeyA/B    |KeyA/B    |KeyA/B    |\n",
    "|KeyA/B    |Never     |Never     |KeyA/B    |\n",
    "|KeyA/B    |Never     |Never     |Never     |\n",
    "|KeyB      |KeyB      |Never     |Never     |\n",
    "|KeyA/B    |KeyB      |Never     |Never     |\n",
    "|KeyB      |Never     |Never     |Never     |\n",
    "|KeyA/B    |KeyB      |KeyB      |KeyA/B    |\n",
    "|Never     |Never     |Never     |Never     |\n",
]
TRAILER_ROWS = [
    "|Never |KeyA/B|KeyA/B|Never |KeyA/B|KeyA/B|\n",
    "|Never |KeyA/B|KeyA/B|KeyA/B|KeyA/B|KeyA/B|\n",
    "|Never |Never |KeyA/B|Never |KeyA/B|Never |\n",
    "|Never |KeyB  |KeyA/B|KeyB  |Never |KeyB  |\n",
    "|Never |KeyB  |KeyA/B|Never |Never |KeyB  |\n",
    "|Never |Never |KeyA/B|KeyB  |Never |Never |\n",
    "|Never |Never |KeyA/B|Never |Never |Never |\n",
    "|Never |Never |KeyA/B|Never |Never |Never |\n",
]

# Access codes (blocks 0, 1, 2, trailer), worked out by hand from C1 = N2, C2 = N5, C3 = N4.
CASES = {
    "FF078069": (0, 0, 0, 1),  # C1 0, C2 0, C3 8
    "7F078800": (0, 0, 0, 3),  # C1 0, C2 8, C3 8
    "08778F69": (6, 6, 6, 3),  # C1 7, C2 F, C3 8
}

LONG_RULE = "\u2014" * 28 + "\n"
SHORT_RULE = "\u2014" * 27 + "\n"


def report(codes):
    b0, b1, b2, t = codes
    lines = [
        "BLOCK012\uff1a\n",
        LONG_RULE,
        "|          |Read      |Write     |Increment |Decrement |\n",
        LONG_RULE,
        "|BLOCK0    " + DATA_ROWS[b0],
        LONG_RULE,
        "|BLOCK1    " + DATA_ROWS[b1],
        LONG_RULE,
        "|BLOCK2    " + DATA_ROWS[b2],
        LONG_RULE,
        "BLOCK3\uff1a    \n",
        SHORT_RULE,
        "|          |KEY-A        |CONTROL      |KEY-B        |\n",
        SHORT_RULE,
        "|          |Read  |Write |Read  |Write |Read  |Write |\n",
        SHORT_RULE,
        "|BLOCK3    " + TRAILER_ROWS[t],
        SHORT_RULE,
    ]
    data = "".join(lines).encode("gbk")
    assert len(data) == 922, len(data)
    return data + b"\0"


if __name__ == "__main__":
    here = pathlib.Path(__file__).resolve().parent
    for bits, codes in CASES.items():
        (here / f"{bits}.bin").write_bytes(report(codes))
