#!/usr/bin/env python3
"""No two Windows tests link the same COM port into the Wine prefix: reads the tests of this
build from CTest's own listing (ctest --show-only=json-v1) and fails on a number used twice.
Run as: com_ports_check.py CTEST BUILD_DIR"""

import json
import os
import shutil
import subprocess
import sys
import tempfile


def com_ports(listing):
    """(test name, COM number) of every test that wine-test runs against a virtual reader."""
    for test in listing["tests"]:
        command = test.get("command") or []
        if len(command) > 6 and os.path.basename(command[0]) == "wine-test" and \
                command[1] in ("run", "script"):
            yield test["name"], int(command[6])


def listing_of(ctest, build_dir):
    """CTest's listing of the build's tests, made in a scratch copy of the build's test files.
    ctest run in the build tree itself, even only to list, replaces its LastTest.log, which
    holds the output of the very run that started this check."""
    with tempfile.TemporaryDirectory() as scratch:
        for folder, subfolders, files in os.walk(build_dir):
            subfolders[:] = [name for name in subfolders if name not in ("CMakeFiles", "Testing")]
            if "CTestTestfile.cmake" in files:
                copy = os.path.join(scratch, os.path.relpath(folder, build_dir))
                os.makedirs(copy, exist_ok=True)
                shutil.copy(os.path.join(folder, "CTestTestfile.cmake"), copy)
        return json.loads(subprocess.run([ctest, "--show-only=json-v1", "--test-dir", scratch],
                                         check=True, capture_output=True, text=True).stdout)


def main(ctest, build_dir):
    listing = listing_of(ctest, build_dir)
    owners = {}
    shared = []
    for name, number in com_ports(listing):
        if number in owners:
            shared.append("COM%d: %s and %s" % (number, owners[number], name))
        owners.setdefault(number, name)
    if not owners:
        print("no Windows test against a virtual reader found")
        return 1
    for line in shared:
        print("shared port " + line)
    print("%d Windows tests, %d COM ports" % (len(owners) + len(shared), len(owners)))
    return 1 if shared else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
