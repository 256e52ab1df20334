#!/usr/bin/env python3
"""What tests that run side by side must not share, taken at run time.

free_tcp_port() asks the system for a port nobody listens on (a bind to port 0), and
unique_name() makes a name no other test process makes (pids, prefixes, sockets). COM numbers
and other values fixed at configure time come from tests/support/resources.cmake; C++ tests take
TCP ports from free_tcp_port.h, scripts from the tovi_free_tcp_port program.

From a shell:  resources.py tcp-port   |   resources.py name PREFIX"""

import itertools
import os
import socket
import sys
import uuid

_counter = itertools.count()


def free_tcp_port(host: str = "127.0.0.1") -> int:
    """A TCP port on `host` that was free a moment ago. Taken from the system's ephemeral range,
    so two tests asking at once get different ones; start the server on it at once."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def unique_name(prefix: str) -> str:
    """`prefix` with this process's id, a count and a random part: unique across parallel tests."""
    return "%s-%d-%d-%s" % (prefix, os.getpid(), next(_counter), uuid.uuid4().hex[:8])


def main(arguments) -> int:
    if arguments == ["tcp-port"]:
        print(free_tcp_port())
        return 0
    if len(arguments) == 2 and arguments[0] == "name":
        print(unique_name(arguments[1]))
        return 0
    print("usage: resources.py tcp-port | name PREFIX", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
