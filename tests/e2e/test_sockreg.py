"""The port-name registry server over loopback, on its real port 8787 (this file
runs in a network namespace of its own)."""
import os
import socket
import subprocess
import sys

import pytest

from conftest import program
from registry_helpers import (REGISTRY_PORT, Sockreg, ask, port_free, registry,  # noqa: F401
                             wait_for_text)

# One session with a fresh server: each request with its whole answer. The
# automatic numbers start at 8790; a given port does not move the counter.
SCRIPT = [
    (b"find *\n", b"end\n"),
    (b"assign win 0\n", b"8790 win\nend\n"),
    (b"assign tty\n", b"8791 tty\nend\n"),
    (b"assign board 9000\n", b"9000 board\nend\n"),
    (b"assign win\n", b"8792 win\nend\n"),
    (b"find *\n", b"9000 board\n8791 tty\n8792 win\nend\n"),
    (b"find w*\n", b"8792 win\nend\n"),
    (b"find *o*\n", b"9000 board\nend\n"),
    (b"find nothing\n", b"end\n"),
    # A port word that is no decimal port is refused, and nothing registered.
    (b"assign big 70000\n", b"Illegal port 70000\nfailed\n"),
    (b"assign neg -1\n", b"Illegal port -1\nfailed\n"),
    (b"assign word abc\n", b"Illegal port abc\nfailed\n"),
    (b"find *\n", b"9000 board\n8791 tty\n8792 win\nend\n"),
    (b"assign neg 9400\n", b"9400 neg\nend\n"),
    (b"delete neg 5\n", b"end\n"),
    (b"delete absent\n", b"end\n"),
    (b"Find *\n", b"Illegal command Find\nfailed\n"),
    (b"\n", b"Illegal command \nfailed\n"),
    (b"assign cr 9300\r", b"9300 cr\nend\n"),
    (b"find c*\r\n", b"9300 cr\nend\n"),
    # 250 characters: the line is cut at 198, so the name keeps 191 of its 243.
    (b"assign " + b"n" * 243 + b"\n", b"8793 " + b"n" * 191 + b"\nend\n"),
    (b"find *\n", b"9000 board\n9300 cr\n8793 " + b"n" * 191 + b"\n8791 tty\n8792 win\nend\n"),
    # A NUL byte in the line: refused whole, nothing registered.
    (b"assign a\x00b 7\n", b"failed\n"),
    (b"find a*\n", b"end\n"),
    (b"delete *\n", b"end\n"),
    (b"find *\n", b"end\n"),
]


def test_the_protocol_in_one_session(registry):
    for request, answer in SCRIPT:
        assert ask(request) == answer, request
    assert registry.die() == (b"", 255)
    assert registry.out.read_bytes() == b"sockreg version 1.5b5\n"
    trace = registry.err.read_text()
    assert trace.startswith("Waiting for connection on port 8787\nGot a connection\n"
                            "Command: find *\nWaiting for connection on port 8787\n")
    assert "Command: assign win 0\n" in trace
    assert trace.endswith("Got a connection\nCommand: die\n")


def test_automatic_ports_pass_over_ports_that_something_listens_on(registry):
    # A vek window server takes its ports from its own counter, 8790 up.
    window = socket.socket()
    window.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    window.bind(("127.0.0.1", 8790))
    window.listen(1)
    try:
        assert ask(b"assign other\n") == b"8791 other\nend\n"
        assert ask(b"assign given 8790\n") == b"8790 given\nend\n"  # the client's own word
        window.settimeout(0)
        with pytest.raises(BlockingIOError):
            window.accept()  # the probe never connected
    finally:
        window.close()
    assert ask(b"assign next\n") == b"8792 next\nend\n"  # 8790 was used up
    assert registry.die() == (b"", 255)


@pytest.mark.parametrize("words", [["-h"], ["--help"], ["8787"]])
def test_any_word_gets_the_usage_and_no_server(words):
    result = subprocess.run([program("sockreg"), *words], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=30)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr == (b"Usage: sockreg  (no arguments: serves the port-name registry on "
                             b"port 8787 of localhost until a client sends \"die\")\n")
    assert port_free()


def test_a_die_without_its_line_end_is_ignored(registry):
    assert ask(b"die", close_after=True) == b""
    assert ask(b"assign still 9001\n") == b"9001 still\nend\n"
    assert registry.process.poll() is None
    # A client that closes without a line gets nothing either; the server goes on.
    socket.create_connection(("127.0.0.1", REGISTRY_PORT)).close()
    assert ask(b"find *\n") == b"9001 still\nend\n"
    assert registry.die() == (b"", 255)


def test_a_silent_client_does_not_block_the_others_who_are_served_in_order(registry):
    silent = socket.create_connection(("127.0.0.1", REGISTRY_PORT))
    try:
        # While the server waits for the silent client's line, three more come,
        # one after the other; each gets the next automatic number in that order.
        clients = []
        for name in (b"a", b"b", b"c"):
            client = socket.create_connection(("127.0.0.1", REGISTRY_PORT), timeout=30)
            client.sendall(b"assign " + name + b"\n")
            clients.append(client)
        answers = []
        for client in clients:
            answer = b""
            while chunk := client.recv(100):
                answer += chunk
            answers.append(answer)
            client.close()
        assert answers == [b"8790 a\nend\n", b"8791 b\nend\n", b"8792 c\nend\n"]
        silent.settimeout(30)
        assert silent.recv(100) == b""  # given up on, unanswered
    finally:
        silent.close()
    assert registry.die() == (b"", 255)


def test_a_request_beside_hundreds_of_silent_and_vanished_clients_is_answered_at_once(registry):
    silent = []
    try:
        for _ in range(300):
            client = socket.create_connection(("127.0.0.1", REGISTRY_PORT), timeout=30)
            client.sendall(b"find *")  # a line never ended
            silent.append(client)
            socket.create_connection(("127.0.0.1", REGISTRY_PORT)).close()  # gone at once
        # Served one after the other, each silent client would hold the server for
        # its 3 s time-out: the generous wait here is far below that.
        assert ask(b"assign mine 9100\n", timeout=20) == b"9100 mine\nend\n"
        for client in silent:
            assert client.recv(100) == b""  # given up on, unanswered
    finally:
        for client in silent:
            client.close()
    assert registry.die() == (b"", 255)


def test_a_second_server_retries_until_the_port_is_free(tmp_path, registry):
    second = Sockreg(tmp_path, "second")
    try:
        assert wait_for_text(second.out,
                             b"Cannot create server on socket port 8787, retrying\n")
        assert second.process.poll() is None
        assert registry.die(port_let_go=False) == (b"", 255)  # the second takes it
        assert second.wait_listening()
        assert ask(b"find *\n") == b"end\n"  # a new, empty table
        assert second.die() == (b"", 255)
        # The retries that followed the first were quiet.
        assert second.out.read_bytes() == (b"sockreg version 1.5b5\n"
                                           b"Cannot create server on socket port 8787, retrying\n")
    finally:
        second.kill()


STRANGER = """
import socket, sys
with socket.create_connection(("127.0.0.1", %d), timeout=30) as client:
    client.sendall(b"die\\n")
    answer = b""
    while chunk := client.recv(4096):
        answer += chunk
sys.stdout.buffer.write(answer)
""" % REGISTRY_PORT


@pytest.mark.skipif(os.getuid() != 0, reason="only root can connect as another user")
def test_another_users_requests_are_refused_and_the_owners_still_served(registry):
    done = subprocess.run([sys.executable, "-c", STRANGER], user=65534, capture_output=True,
                          timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout == b"Refused: sockreg serves only the user who started it\r\n"
    assert registry.process.poll() is None  # the "die" was never read
    assert ask(b"assign mine 9002\n") == b"9002 mine\nend\n"
    assert b"Refused a connection to sockreg from another user\n" in registry.err.read_bytes()
    assert registry.die() == (b"", 255)
