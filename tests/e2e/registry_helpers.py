"""Helpers for tests that talk to the port-name registry on its real port: a
client for one request, and a sockreg started and stopped around a test (the
fixture registry, which a test file imports to use)."""
import pathlib
import socket
import subprocess

import pytest

from conftest import program, wait_until

REGISTRY_PORT = 8787


def ask(request, port=REGISTRY_PORT, close_after=False, timeout=30):
    """Sends one request and returns everything the server sent until it closed.
    close_after ends the client's sending side right after the request."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as client:
        client.sendall(request)
        if close_after:
            client.shutdown(socket.SHUT_WR)
        answer = b""
        while chunk := client.recv(4096):
            answer += chunk
        return answer


def wait_for_text(path, text, timeout=30):
    """Waits until the file holds the text (a fault fails instead of hanging)."""
    return wait_until(lambda: text in pathlib.Path(path).read_bytes(), timeout)


def registry_listening():
    """True when something accepts connections on the registry's port. The probe
    sends nothing, so a registry spends its read time-out on it: use it sparingly."""
    try:
        socket.create_connection(("127.0.0.1", REGISTRY_PORT), timeout=1).close()
        return True
    except OSError:
        return False


def port_free(port=REGISTRY_PORT):
    """True when nothing listens on the port (a process that has ended may keep its
    sockets for a moment)."""
    probe = socket.socket()
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", port))
        probe.listen(1)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def wait_port_free(timeout=30):
    return wait_until(port_free, timeout)


class Sockreg:
    """A sockreg process with its standard output and error in files."""

    def __init__(self, directory, name="sockreg"):
        self.out = pathlib.Path(directory) / f"{name}.out"
        self.err = pathlib.Path(directory) / f"{name}.err"
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            self.process = subprocess.Popen([program("sockreg")], stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)

    def wait_listening(self):
        return wait_for_text(self.err, b"Waiting for connection on port 8787\n")

    def die(self, port_let_go=True):
        """Stops it with "die": no answer, status 255. Then waits for the port to
        be let go, unless another server is to take it at once."""
        answer = ask(b"die\n")
        status = self.process.wait(timeout=30)
        if port_let_go:
            assert wait_port_free()
        return answer, status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        wait_port_free()


@pytest.fixture
def registry(tmp_path):
    """A sockreg of the test's own, listening; killed after the test."""
    server = Sockreg(tmp_path)
    assert server.wait_listening()
    yield server
    server.kill()


def stop_any_registry():
    """Ends a registry that a test started in the background (telwin starts one)."""
    try:
        ask(b"die\n")
    except OSError:
        pass  # none running
    assert wait_port_free()
