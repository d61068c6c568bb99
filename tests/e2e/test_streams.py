"""Board streams and stream windows end to end: board text on the console, the
window servers and their clients, the automatic open of a window through the
start helper, and the "window" command. The test holds the board's end of the
serial line and plays every terminal client itself."""
import os
import socket
import threading
import time

import pexpect
import pytest

from conftest import PROMPT, board_reads, connect, receive, start_vek, vek_sessions
from vek_root import Root


@pytest.fixture
def vek(tmp_path, serial_line):
    """vek on the test's pseudo-terminal, from the test's own root, whose windows
    wait 300 ms for a client that does not come."""
    root = Root(tmp_path, settings="WINDOW_WAIT_MS 300\n")
    master, name = serial_line
    with vek_sessions(root.vek) as start_session:
        def start(*extra):
            return start_session("-port", name, "-gdb_inhibit", *extra)

        yield start, root, master, name


def keys_reach_board(client, master, keys, wire):
    client.sendall(keys)
    return board_reads(master, len(wire)) == wire


def test_windows_of_raw_0_2_and_1_on_8790_to_8793(vek):
    start, root, master, name = vek
    child = start()
    raw, zero, two, one = (connect(port) for port in (8790, 8791, 8792, 8793))
    # Keys typed in each window say which stream it is: the raw window's go out
    # as they are, the others' on their stream.
    assert keys_reach_board(raw, master, b"r", b"r")
    assert keys_reach_board(zero, master, b"z", b"\xfe\x00z")
    assert keys_reach_board(two, master, b"t", b"\xfe\x02t")
    assert keys_reach_board(one, master, b"o", b"\xfe\x01o")

    # Console text on streams 0 and 2 reaches the console and both windows, and
    # the raw window sees every byte as the board sent it.
    line = b"\xfe\x00zero\n\xfe\x02two\n"
    os.write(master, line)
    child.expect_exact(b"zero\r\ntwo\r\n")
    assert receive(zero, 5) == b"zero\n"
    assert receive(two, 4) == b"two\n"
    assert receive(raw, len(line)) == line
    child.expect_exact(b"\r\n" + PROMPT)  # redrawn once the board is quiet
    assert root.starts() == [], "streams 0, 1 and 2 never open a window by themselves"
    for client in (raw, zero, two, one):
        client.close()


# The wait covers 19 sources: with the console, the port and the four windows'
# servers, 13 clients are served at once and one more is refused.
def test_thirteen_window_clients_at_once_and_one_more_refused(vek):
    start, root, master, name = vek
    child = start()
    clients = [connect(8791) for _ in range(14)]
    child.expect_exact(b"Cannot wait on more than 19 sources: %s (stream 0) refused"
                       % name.encode())
    os.write(master, b"\xfe\x00all\n")
    got = sorted(receive(client, 4) for client in clients)
    assert got == [b""] + [b"all\n"] * 13
    for client in clients:
        client.close()


def test_a_taken_port_is_skipped_with_its_message(vek):
    start, root, master, name = vek
    taken = socket.socket()
    taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    taken.bind(("127.0.0.1", 8791))
    taken.listen()
    child = start()
    assert f"Cannot create server for {name}:0 (port 8791)\r\n".encode() in child.before
    # Each window away from its usual port says where it is.
    for moved in (b"Stream 0's window serves port 8792: port 8791 could not be used",
                  b"Stream 2's window serves port 8793", b"Stream 1's window serves port 8794"):
        assert moved + b"\r\n" in child.before
    assert b"raw window serves" not in child.before, "the raw window kept its port"
    zero = connect(8792)
    child.expect_exact(b"Stream 0's window is open on port 8792\r\n")
    one = connect(8794)
    child.expect_exact(b"Stream 1's window is open on port 8794\r\n")
    assert keys_reach_board(zero, master, b"z", b"\xfe\x00z")
    assert keys_reach_board(one, master, b"o", b"\xfe\x01o")
    taken.close()


# Ten ports in use (other vek sessions, say): the first is told with its reason,
# the rest in the one line that says where the window went.
def test_ten_taken_ports_are_told_in_two_lines(vek):
    start, root, master, name = vek
    held = []
    for port in range(8790, 8800):
        taken = socket.socket()
        taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        taken.bind(("127.0.0.1", port))
        taken.listen()
        held.append(taken)
    child = start()
    assert child.before.count(b"Cannot create server") == 1, child.before
    assert (f"Cannot create server for {name}:raw (port 8790)\r\n"
            "The raw window serves port 8800: ports 8790 to 8799 could not be used\r\n"
            "Stream 0's window serves port 8801\r\n").encode() in child.before, child.before
    raw = connect(8800)
    assert keys_reach_board(raw, master, b"r", b"r")
    for taken in held:
        taken.close()


def test_output_on_stream_5_opens_its_window_on_the_next_port(vek):
    start, root, master, name = vek
    child = start()
    os.write(master, b"\xfe\x05five\n")
    assert root.wait_for_start(1) == ["telwin 8794@localhost"]
    client = connect(8794)  # the client that the start helper would have run
    greeting = f"Connected to <{name} (stream 5)>\r\n".encode()
    assert receive(client, len(greeting) + 5) == greeting + b"five\n"
    child.expect_exact(b"Stream 5's window is open on port 8794\r\n")
    assert keys_reach_board(client, master, b"keys\r", b"\xfe\x05keys\r")

    # A client that goes away is forgotten; vek goes on.
    client.close()
    time.sleep(0.2)
    child.send(b"pwd\r")
    child.expect_exact(b"Current directory is")
    child.expect_exact(PROMPT)
    assert child.isalive()


def test_a_window_whose_client_never_came_waits_for_the_window_command(vek):
    start, root, master, name = vek
    child = start()
    os.write(master, b"\xfe\x07seven\n")
    child.expect_exact(b'No client connected to port 8794 for '
                       + name.encode() + b' (stream 7); "window 7" opens it\r\n', timeout=15)
    os.write(master, b"\xfe\x07again\n")
    child.send(b"pwd\r")
    child.expect_exact(b"Current directory is")
    assert root.starts() == ["telwin 8794@localhost"], "no second wait"

    child.send(b"window 7\r")
    assert root.wait_for_start(2)[1] == "telwin 8794@localhost"
    client = connect(8794)
    greeting = f"Connected to <{name} (stream 7)>\r\n".encode()
    assert receive(client, len(greeting)) == greeting
    child.expect_exact(b"Stream 7's window is open on port 8794\r\n" + PROMPT)
    os.write(master, b"\xfe\x07shown\n")
    assert receive(client, 6) == b"shown\n"
    client.close()


def test_the_window_command(vek):
    start, root, master, name = vek
    child = start()
    child.send(b"window\r")
    assert root.wait_for_start(1) == ["telwin 8790@localhost"]
    raw = connect(8790)
    greeting = f"Connected to <Port {name}, Raw data>\r\n".encode()
    assert receive(raw, len(greeting)) == greeting
    child.expect_exact(b"The raw window is open on port 8790\r\n" + PROMPT)

    child.send(b"window 6\r")
    assert root.wait_for_start(2)[1] == "telwin 8794@localhost"
    six = connect(8794)
    greeting = f"Connected to <{name} (stream 6)>\r\n".encode()
    assert receive(six, len(greeting)) == greeting
    child.expect_exact(PROMPT)

    # A second client for the same window: both get its output.
    child.send(b"window 6\r")
    assert root.wait_for_start(3)[2] == "telwin 8794@localhost"
    again = connect(8794)
    assert receive(again, len(greeting)) == greeting
    child.expect_exact(PROMPT)
    os.write(master, b"\xfe\x06both\n")
    assert receive(six, 5) == b"both\n"
    assert receive(again, 5) == b"both\n"
    assert receive(raw, 7) == b"\xfe\x06both\n"

    child.send(b"window 32\r")
    child.expect_exact(b"usage: window <streamno>\r\n")
    child.expect_exact(PROMPT)
    for client in (raw, six, again):
        client.close()


def test_without_a_port_the_windows_still_listen_and_keys_are_dropped(tmp_path):
    root = Root(tmp_path)
    child = start_vek("-no_serial", vek=root.vek)
    clients = [connect(port) for port in (8790, 8791, 8792, 8793)]
    for client in clients:
        client.sendall(b"dropped")
    child.send(b"pwd\r")
    child.expect_exact(b"Current directory is")
    child.expect_exact(PROMPT)
    for client in clients:
        client.close()
    child.send(b"quit\r")
    child.expect(pexpect.EOF)


def stuck_client(port):
    """A client that connects and never reads, with a small receive buffer."""
    client = socket.socket()
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    client.connect(("127.0.0.1", port))
    return client


def test_clients_that_never_read_cost_the_prompt_nothing(vek):
    start, root, master, name = vek
    child = start()
    child.send(b"window 5\r")
    assert root.wait_for_start(1) == ["telwin 8794@localhost"]
    clients = [stuck_client(8794) for _ in range(12)]
    child.expect_exact(PROMPT)
    # The board floods stream 5 while nobody of its twelve viewers reads.
    flooding = threading.Event()

    def flood():
        piece = b"\xfe\x05" + b"flood of board output\n" * 3000
        for _ in range(60):
            os.write(master, piece)
        flooding.set()

    board = threading.Thread(target=flood, daemon=True)
    board.start()
    child.expect_exact(b"fell more than 262144 bytes behind its output: disconnected", timeout=30)
    child.send(b"pwd\r")
    child.expect_exact(b"Current directory is", timeout=10)
    assert b"No client connected" not in child.before, "a window whose clients were cut off " \
                                                       "does not open itself again"
    child.send(b"\x03")
    child.expect_exact(b"[BREAK]", timeout=10)
    assert flooding.wait(60), "vek went on reading the board"
    for client in clients:
        client.close()


def test_a_board_that_stops_reading_leaves_the_prompt_and_ctrl_c_alive(vek):
    start, root, master, name = vek
    child = start()
    raw = connect(8790)  # keys typed here go to the board as they are
    raw.settimeout(30)
    for _ in range(64):
        raw.sendall(b"k" * 4096)  # the board reads none of it
    child.expect_exact(b"The board is not reading: ", timeout=30)
    child.send(b"pwd\r")
    child.expect_exact(b"Current directory is", timeout=10)
    child.send(b"\x03")
    child.expect_exact(b"[BREAK]", timeout=10)
    child.expect_exact(PROMPT)
    # Once the board reads again, what waited reaches it in order.
    assert board_reads(master, 4096).startswith(b"k" * 4096)
    raw.close()


def test_a_board_that_goes_away_is_told_once_and_vek_goes_on(tmp_path):
    root = Root(tmp_path)
    master, slave = os.openpty()
    name = os.ttyname(slave)
    os.close(slave)
    with vek_sessions(root.vek) as start_session:
        child = start_session("-port", name, "-gdb_inhibit")
        child.send(b"pw")  # half-typed when the board goes
        os.close(master)
        child.expect_exact(f"\r\nLost the board connection on {name}: the port hung up\r\n".encode()
                           + PROMPT + b"pw")
        child.send(b"d\r")
        child.expect_exact(b"Current directory is")
        child.expect_exact(PROMPT)
        child.send(b"ps\r")
        child.expect_exact(b"No serial port: the board command ps is not sent\r\n" + PROMPT)
        child.send(b"*(int *)0x120000\r")
        child.expect_exact(b"Runtime error: no serial port to read the board")
        child.expect_exact(PROMPT)
        child.send(b"\x03")
        child.expect_exact(b"[BREAK]\r\n" + PROMPT)
        child.send(b"x\x7f" * 3)
        child.send(b"quit\r")
        child.expect(pexpect.EOF)
        assert b"Error" not in child.before, "no write error, on no key"
        assert b"Lost" not in child.before, "said once"
