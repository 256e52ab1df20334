"""The commented reader.conf.d example that the package installs, uncommented, in a real pcscd."""

import os
import re
import subprocess
from pathlib import Path

from harness import Pcscd, Sim, client_environment


EXAMPLE = Path(__file__).resolve().parents[3] / "pcsc" / "reader.conf.d" / "tovi"


def test_the_packaged_example_entry_works_once_uncommented():
    """The first block of the example, its '#' taken away and its port and path set."""
    text = EXAMPLE.read_text()
    first = text.index("#FRIENDLYNAME")
    block = text[first : text.index("\n#\n", first)]
    sim = Sim()
    try:
        entry = re.sub(r"^#", "", block, flags=re.M)
        entry = entry.replace("/dev/ttyUSB0", sim.path)
        entry = entry.replace(
            "/usr/lib/pcsc/drivers/serial/libifd-tovi.so", os.environ["TOVI_IFD_DRIVER"]
        )
        # The rest of the file stays commented: pcscd must take the comments too.
        pcscd = Pcscd([("Tovi Reader", None)], config_text=text[:first] + entry + "\n")
        try:
            scan = subprocess.run(
                ["pcsc_scan", "-t", "2"],
                env=client_environment(),
                stdin=subprocess.DEVNULL,
                capture_output=True,
                text=True,
                timeout=60,
            )
            assert "Tovi Reader 00 00" in scan.stdout, scan.stdout
            assert "MIFARE Classic 1K" in scan.stdout, scan.stdout
        finally:
            pcscd.stop()
    finally:
        sim.stop()
