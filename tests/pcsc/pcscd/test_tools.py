"""pcsc-tools against the driver: pcsc_scan names the card from its ATR, scriptor runs a script."""

import subprocess

from conftest import READER
from harness import DEFAULT_UID, client_environment


def run(arguments, **options):
    return subprocess.run(
        arguments,
        env=client_environment(),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=60,
        **options,
    )


def test_pcsc_scan_names_the_card(daemon):
    scan = run(["pcsc_scan", "-t", "3"])
    assert READER + " 00 00" in scan.stdout, scan.stdout + scan.stderr
    assert "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A" in scan.stdout
    assert "MIFARE Classic 1K (as per PCSC std part3)" in scan.stdout, scan.stdout


def test_scriptor_runs_an_apdu_script(daemon, tmp_path):
    script = tmp_path / "read-block-4.apdu"
    script.write_text(
        "# the UID, then block 4 with the transport key\n"
        "FF CA 00 00 00\n"
        "FF 82 00 00 06 FF FF FF FF FF FF\n"
        "FF 86 00 00 05 01 00 04 60 00\n"
        "FF B0 00 04 10\n"
    )
    result = run(["scriptor", "-r", READER + " 00 00", str(script)])
    assert result.returncode == 0, result.stdout + result.stderr
    # Each reply follows its "> APDU" line; scriptor wraps long replies after 16 bytes.
    replies = [" ".join(part.split("\n", 1)[1].split()) for part in result.stdout.split("> ")[1:]]
    uid = " ".join(DEFAULT_UID[i : i + 2] for i in range(0, 8, 2))
    assert len(replies) == 4, result.stdout
    assert replies[0].startswith(f"< {uid} 90 00 : Normal processing."), result.stdout
    assert replies[1].startswith("< 90 00 : Normal processing."), result.stdout
    assert replies[2].startswith("< 90 00 : Normal processing."), result.stdout
    assert replies[3].startswith("< " + "00 " * 16 + "90 00 : Normal processing."), result.stdout
