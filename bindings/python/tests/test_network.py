"""The Python binding on network port names, through a real ser2net serving the virtual reader's
line raw (tcp://) and as telnet with RFC 2217 (rfc2217://).

TOVI_SER2NET names ser2net and TOVI_FREE_TCP_PORT the tests' port allocator; ctest sets both."""

import os
import subprocess
import time

import pytest

import tovi

from conftest import UID


def listening(port: int) -> bool:
    wanted = ":%04X " % port
    with open("/proc/net/tcp") as table:
        return any(wanted in line and line.split()[3] == "0A" for line in table)


def raise_priority() -> None:
    """ser2net forwards each reply as it comes: where the system allows it (root), it runs at
    nice -20 like the virtual reader's thread, so that a busy machine does not hold replies
    back past the library's window."""
    try:
        os.nice(-20)
    except OSError:
        pass


@pytest.mark.parametrize("mode", ["tcp", "rfc2217"])
def test_a_reader_behind_ser2net_opens_by_its_network_name(sim, tmp_path, mode):
    ser2net = os.environ.get("TOVI_SER2NET")
    allocator = os.environ.get("TOVI_FREE_TCP_PORT")
    if not ser2net or not allocator:
        pytest.skip("no ser2net or port allocator (set TOVI_SER2NET and TOVI_FREE_TCP_PORT)")
    port = int(subprocess.check_output([allocator], text=True))
    accepter = f"tcp(nodelay),127.0.0.1,{port}"
    if mode == "rfc2217":
        accepter = "telnet(rfc2217)," + accepter
    config = tmp_path / "ser2net.yaml"
    config.write_text(
        "connection: &reader\n"
        f"  accepter: {accepter}\n"
        f"  connector: serialdev,{sim.port},9600n81,local\n"
        "  options:\n"
        "    chardelay: false\n"
    )
    with open(tmp_path / "ser2net.log", "w") as log:
        server = subprocess.Popen(
            [ser2net, "-n", "-c", str(config), "-P", str(tmp_path / "ser2net.pid")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=raise_priority,
        )
    try:
        deadline = time.monotonic() + 10
        while not listening(port):
            assert server.poll() is None and time.monotonic() < deadline, "ser2net did not listen"
            time.sleep(0.05)
        with tovi.Reader(f"{mode}://127.0.0.1:{port}", 115200) as reader:
            assert reader.login(1) == UID
            reader.write_block(4, b"through ser2net!")
            assert reader.read_block(4) == b"through ser2net!"
    finally:
        server.terminate()
        server.wait(timeout=20)


def test_a_network_name_with_nothing_behind_it_does_not_open():
    allocator = os.environ.get("TOVI_FREE_TCP_PORT")
    if not allocator:
        pytest.skip("no port allocator (set TOVI_FREE_TCP_PORT)")
    port = int(subprocess.check_output([allocator], text=True))
    with pytest.raises(tovi.PortError) as refused:
        tovi.Reader(f"rfc2217://127.0.0.1:{port}").open()
    assert refused.value.name == "TOVI_OPEN_FAILED"
