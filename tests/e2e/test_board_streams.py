"""vek against the simulated board: board console text and the prompt, a board
kernel command and its answer, the start-up queries, Ctrl-C's interrupt, and the
stream windows with the test playing their terminal clients."""
import time

import pytest

from boardsim import Board
from conftest import PROMPT, connect, receive, vek_sessions
from vek_root import Root


@pytest.fixture
def setup(tmp_path):
    """boardsim, and a way to start vek on its line from the test's own root."""
    root = Root(tmp_path)
    with Board() as board, vek_sessions(root.vek) as start_session:
        def start(*extra):
            return start_session("-port", board.path, *extra)

        yield board, root, start


def test_console_text_on_streams_0_and_2_and_the_prompt_after_it(setup):
    board, root, start = setup
    child = start("-gdb_inhibit")
    child.send(b"pw")
    child.expect_exact(b"pw")
    board.send(0, "from stream 0\n")
    child.expect_exact(b"from stream 0\r\n")
    board.send(2, "from stream 2\n")
    child.expect_exact(b"from stream 2\r\n")
    child.expect_exact(b"\r\n" + PROMPT + b"pw")  # redrawn, the typed text kept
    child.send(b"d\r")
    child.expect_exact(b"Current directory is")
    child.expect_exact(PROMPT)


def test_a_board_command_and_its_answer(setup):
    board, root, start = setup
    child = start("-gdb_inhibit")
    child.send(b"ps\r")
    child.expect_exact(PROMPT)
    answer = child.before
    assert b"ps\r\r\n" in answer
    assert answer.count(b"ps") == 1, "the board's echo of the line is not shown"
    entry = board.wait_for(lambda e: e.status == "command")
    assert (entry.letter, entry.body) == ("0", "ps")
    # The prompt is back: keys edit a line again.
    child.send(b"pwd\r")
    child.expect_exact(b"Current directory is")


def test_the_start_up_queries_and_the_interrupt_of_ctrl_c(setup):
    board, root, start = setup
    child = start()
    assert board.wait_for(lambda e: e.body == "wsb").letter == "H"
    assert board.wait_for(lambda e: e.body == "wkn").letter == "H"
    child.send(b"\x03")
    child.expect_exact(b"[BREAK]\r\n" + PROMPT)
    entry = board.wait_for(lambda e: e.body == "p")
    assert (entry.letter, int(entry.pid, 16)) == ("S", 2)


def test_windows_raw_0_2_1_and_a_stream_5_window_opened_by_its_output(setup):
    board, root, start = setup
    child = start("-gdb_inhibit")
    raw = connect(8790)
    stream2 = connect(8792)
    # Keys from the stream 2 window reaching the board show that vek took both
    # clients (the raw window's server comes first in its wait).
    stream2.sendall(b"k")
    assert board.wait_for(lambda e: e.letter == "2" and e.status == "keys").body == "k"
    board.send(2, "two\n")
    assert receive(stream2, 4) == b"two\n"
    child.expect_exact(b"two\r\n")

    board.send(5, "five\n")
    assert root.wait_for_start(1) == ["telwin 8794@localhost"]
    five = connect(8794)
    greeting = f"Connected to <{board.path} (stream 5)>\r\n".encode()
    assert receive(five, len(greeting) + 5) == greeting + b"five\n"
    # The raw window saw every byte the board sent, selections included.
    assert receive(raw, 13) == b"\xfe\x02two\n\xfe\x05five\n"

    five.sendall(b"keys for five")
    entry = board.wait_for(lambda e: e.letter == "5" and e.status == "keys")
    assert entry.body == "keys for five"

    # The client goes away; vek forgets it and goes on.
    five.close()
    time.sleep(0.2)
    child.send(b"pwd\r")
    child.expect_exact(b"Current directory is")
    child.expect_exact(PROMPT)
    for client in (raw, stream2):
        client.close()
