"""Fixtures: tovi-sim readers behind a pcscd of the test module's own."""

import pytest

from harness import Pcscd, Sim

READER = "Tovi Reader"


@pytest.fixture(scope="module")
def sim():
    reader = Sim()
    yield reader
    reader.stop()


@pytest.fixture(scope="module")
def daemon(sim):
    pcscd = Pcscd([(READER, sim.path + ":baud=115200")])
    yield pcscd
    pcscd.stop()
