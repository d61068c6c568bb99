"""telwin on a pseudo-terminal: its argument forms, the direct connection, the
relay both ways, the registry look-up with its menu, and the failures (this file
runs in a network namespace of its own, so the registry's port is its own)."""
import contextlib
import resource
import socket
import subprocess

import pexpect
import pytest

from conftest import IFLAGS, LFLAGS, console_flags, program, receive, spawn, wait_for_raw, wait_until
from registry_helpers import (REGISTRY_PORT, ask, registry, registry_listening,  # noqa: F401
                              stop_any_registry)

VERSION = b"telwin  version 1.5b5\r\n"
SHOWN_VERSION = b"telwin  version 1.5b5\r\r\n"  # the terminal adds a CR to the LF


@contextlib.contextmanager
def listener(port):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(5)
    server.settimeout(30)
    try:
        yield server
    finally:
        server.close()


def nobody_connected(server):
    server.setblocking(False)
    try:
        server.accept()[0].close()
        return False
    except BlockingIOError:
        return True


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def finish(child):
    """Waits for the end: the exit status, and whether the terminal has its
    settings back."""
    child.expect(pexpect.EOF)
    restored = console_flags(child) == (IFLAGS, LFLAGS)
    child.close()
    return child.exitstatus, restored


def test_a_registry_that_never_answers_is_given_up_after_a_while():
    # The port is held without listening: connections are refused, and the
    # registry that telwin starts can only retry until the port is let go. This
    # test comes first: later ones leave closed connections of the port waiting
    # out their time, which would refuse the holder's bind.
    holder = socket.socket()
    holder.bind(("127.0.0.1", REGISTRY_PORT))
    try:
        before = children_cpu()
        result = subprocess.run([program("telwin"), "win*"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        assert result.returncode == 1
        assert result.stderr == (b"Trying to resolve win*@localhost\n"
                                 b"Could not connect to nameserver on host localhost\n")
        assert result.stdout == (VERSION + b"No ports found matching win*@localhost\n")
        # It tried for a second after starting a registry, resting between tries:
        # a loop without rest would have spent about that second on the CPU.
        assert children_cpu() - before < 0.5
    finally:
        holder.close()
        # The registry it started gets the port now, and is stopped.
        wait_until(registry_listening)
        stop_any_registry()


def test_a_registry_that_accepts_and_never_answers_is_given_up_on():
    with listener(REGISTRY_PORT) as silent:
        result = subprocess.run([program("telwin"), "win*"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        silent.accept()[0].close()
    assert result.returncode == 1
    assert result.stderr == (b"Trying to resolve win*@localhost\n"
                             b"No answer from the nameserver on host localhost within 3000 ms\n")
    assert result.stdout == (VERSION + b"No ports found matching win*@localhost\n")


def test_names_from_the_registry_are_shown_with_their_controls_escaped(registry):
    ask(b"assign \x1b]0;owned\x07 9108\n")
    ask(b"assign plain 9109\n")
    result = subprocess.run([program("telwin"), "*"], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=30)
    assert b"\x1b" not in result.stdout + result.stderr
    assert b"  1.     9108  \\x1b]0;owned\\x07\n" in result.stdout
    assert b"Found 9108 \\x1b]0;owned\\x07\n" in result.stderr


def test_a_port_number_connects_straight_and_relays_bytes_untranslated():
    with listener(REGISTRY_PORT) as fake_registry, listener(9100) as server:
        child = spawn("telwin", "9100@localhost")
        connection, _ = server.accept()
        child.expect_exact(SHOWN_VERSION)
        assert wait_for_raw(child)
        # Every byte value but the newline, which the terminal itself shows as CR LF;
        # Ctrl-] from the connection is output like any other byte.
        payload = bytes(b for b in range(256) if b != 0x0A)
        connection.sendall(b"<<" + payload + b">>")
        child.expect_exact(b">>")
        assert child.before.endswith(b"<<" + payload)
        keys = b"keys\r\x03\x11\x13\x7f\x1c\x1a\xe9\xff"
        child.send(keys)
        connection.settimeout(30)
        assert receive(connection, len(keys)) == keys
        assert child.isalive()
        child.send(b"\x1d")
        child.expect_exact(b"User typed c-], exiting\r\n")
        assert finish(child) == (0, True)
        assert connection.recv(10) == b""
        connection.close()
        assert nobody_connected(fake_registry)


def test_the_peer_closing_ends_telwin_after_all_its_output():
    burst = b"0123456789abcdef" * 12500  # 200 kB, sent at once and closed
    with listener(9101) as server:
        child = spawn("telwin", "9101", timeout=60)
        connection, _ = server.accept()
        assert wait_for_raw(child)
        connection.sendall(burst + b"END")
        connection.close()
        assert finish(child) == (0, True)
        assert child.before.endswith(burst + b"END")


def test_keys_may_end_while_the_output_goes_on():
    with listener(9102) as server:
        telwin = subprocess.Popen([program("telwin"), "9102"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        connection, _ = server.accept()
        telwin.stdin.write(b"typed")
        telwin.stdin.close()
        telwin.stdin = None
        connection.settimeout(30)
        assert receive(connection, 5) == b"typed"
        connection.sendall(b"still shown")
        connection.close()
        out, _ = telwin.communicate(timeout=30)
        assert telwin.returncode == 0
        assert out == VERSION + b"still shown"


def test_several_matches_show_a_menu_that_asks_until_the_answer_is_valid(registry):
    ask(b"assign win1 9103\n")
    ask(b"assign win2 9104\n")
    ask(b"assign other 9105\n")
    with listener(9104) as server:
        child = spawn("telwin", "win*")
        child.expect_exact(b"Trying to resolve win*@localhost\r\n")
        child.expect_exact(b"More than one port matched win*@localhost:\r\n"
                           b"Choice  Port#  Port name\r\n"
                           b"  1.     9103  win1\r\n"
                           b"  2.     9104  win2\r\n")
        for answer in (b"3", b"0", b"word"):
            child.expect_exact(b"Which is your choice? (1-2): ")
            child.sendline(answer)
        child.expect_exact(b"Which is your choice? (1-2): ")
        child.sendline(b"2")
        child.expect_exact(b"Connecting to win2 at port 9104\r\n")
        connection, _ = server.accept()
        connection.sendall(b"greeting")
        child.expect_exact(b"greeting")
        connection.close()
        assert finish(child) == (0, True)


def test_the_end_of_input_at_the_menu_ends_with_status_1(registry):
    ask(b"assign win1 9103\n")
    ask(b"assign win2 9104\n")
    result = subprocess.run([program("telwin"), "win*"], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=30)
    assert result.returncode == 1
    assert result.stdout.endswith(b"Which is your choice? (1-2): \nNo port chosen\n")
    assert b"Found 9103 win1\nFound 9104 win2\n" in result.stderr


@pytest.mark.parametrize("args, pattern", [([], b"*"), (["@boa*"], b"boa*")])
def test_one_match_is_taken_without_asking(registry, args, pattern):
    ask(b"assign board 9106\n")
    with listener(9106) as server:
        child = spawn("telwin", *args)
        child.expect_exact(b"Trying to resolve " + pattern + b"@localhost\r\n")
        child.expect_exact(b"Connecting to board at port 9106\r\n")
        connection, _ = server.accept()
        assert wait_for_raw(child)
        child.send(b"\x1d")
        child.expect_exact(b"User typed c-], exiting\r\n")
        assert finish(child) == (0, True)
        connection.close()


def test_without_a_registry_telwin_starts_one():
    assert not registry_listening()
    try:
        result = subprocess.run([program("telwin"), "win*"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        assert result.returncode == 1
        assert result.stdout == (VERSION + b"No ports found matching win*@localhost\n")
        assert result.stderr == b"Trying to resolve win*@localhost\n"
        # The registry it started stays for the next client.
        assert ask(b"assign left 9107\n") == b"9107 left\nend\n"
    finally:
        stop_any_registry()


def only_loopback():
    return [name for _, name in socket.if_nameindex()] == ["lo"]


FAILURES = [
    (["9199"], b"Connecting to 9199\n"
               b"Cannot connect to server port 9199 on host localhost\n", b""),
    (["99999999999"], b"Port number 99999999999 is too large\n", b""),
    (["70000"], b"Connecting to 70000\n"
                b"Cannot connect to server port 70000 on host localhost\n", b""),
    (["9199@no.such.host.invalid"],
     b"Connecting to 9199@no.such.host.invalid\n"
     b"Cannot open socket port 9199 on host no.such.host.invalid\n",
     b"Couldn't locate host no.such.host.invalid\n"),
    # Tried as a number first, then as a name at the host's registry.
    (["9199x@no.such.host.invalid"],
     b"No ports found matching 9199x@no.such.host.invalid\n",
     b"Couldn't locate host no.such.host.invalid\n"
     b"Trying to resolve 9199x@no.such.host.invalid\n"
     b"Could not connect to nameserver on host no.such.host.invalid\n"),
]


@pytest.mark.parametrize("args, shown, errors", FAILURES)
def test_connection_failures_end_with_status_1_and_no_registry_traffic(args, shown, errors):
    if "invalid" in args[0] and not only_loopback():
        pytest.skip("name look-ups must stay inside a private network namespace")
    with listener(REGISTRY_PORT) as fake_registry:
        result = subprocess.run([program("telwin"), *args], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        assert (result.returncode, result.stdout, result.stderr) == (1, VERSION + shown, errors)
        assert nobody_connected(fake_registry)


@pytest.mark.parametrize("reply, port", [
    (b"-5 neg\n", b"-5"), (b"0 zero\n", b"0"), (b"65536 big\n", b"65536"),
    (b"99999999999 huge\n", b"99999999999"), (b"x name\n", b"x")])
def test_a_port_from_the_registry_outside_1_to_65535_is_refused_with_one_message(reply, port):
    with listener(REGISTRY_PORT) as fake_registry:
        telwin = subprocess.Popen([program("telwin"), "*"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        connection, _ = fake_registry.accept()
        connection.settimeout(30)
        assert receive(connection, 7) == b"find *\n"
        connection.sendall(reply + b"end\n")
        connection.close()
        out, err = telwin.communicate(timeout=30)
    assert telwin.returncode == 1
    assert out == VERSION + b"Port number " + port + b" is not between 1 and 65535\n"
    assert err == b"Trying to resolve *@localhost\nFound " + reply


@pytest.mark.parametrize("word", ["-h", "--help", "-", "-1", "-x@localhost"])
def test_a_first_word_with_a_dash_shows_the_usage(word):
    with listener(REGISTRY_PORT) as fake_registry:
        result = subprocess.run([program("telwin"), word], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        assert (result.returncode, result.stdout) == (1, b"")
        assert result.stderr.startswith(b"Usage: telwin [port@host]")
        assert result.stderr.count(b"\n") == 1
        assert nobody_connected(fake_registry)
