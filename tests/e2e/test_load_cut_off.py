"""Loads that do not finish, against a paced boardsim (its line as slow as a
serial one): Ctrl-C and the board's reset in the middle of a download leave no
block that claims the program and no symbols bound to it, and vek says so, also
when the board was silent meanwhile; a reset at the idle prompt is told once, and
takes the names of the programs in RAM with them; a load behind the prompt tells
its end."""
import time

import pytest

from boardsim import Board
from conftest import PROMPT, run, start_vek, wait_until

# Sixty kilobytes of initial data: long enough on the paced line to be cut off.
BIG = ("int bigtab[15000] = {1, 2, 3};\n"
       "int bigsum(void) { int s = 0; int i; for (i = 0; i < 15000; i++) s += bigtab[i]; "
       "return s; }\n"
       "int main(void) { return bigsum(); }\n")
CUT_OFF = b"The load of big was cut off: big is not loaded\r\n"
BEING_TAKEN_OFF = b"The load of big was cut off: its block is being taken off the board\r\n"
TAKEN_OFF = b"The block of big is off the board: big is not loaded\r\n"
RESET_NOTICE = b"The board was reset: "


def names_in(board):
    return [line.split(":")[3] for line in board.map()]


def lines(shown):
    return shown.decode("latin-1").replace("\r", "")


@pytest.fixture
def paced(tmp_path):
    (tmp_path / "big.c").write_text(BIG)
    with Board(pace=True) as board:
        vek = start_vek("-port", board.path, cwd=str(tmp_path), timeout=60)
        board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
        assert b"Errors" not in run(vek, b"vekc big.c")
        yield board, vek
        vek.kill(15)


def in_the_download(vek, command):
    """Starts the load and waits until its initializers are being written."""
    vek.send(command + b"\r")
    vek.expect_exact(b"Downloading Global Initializers")
    vek.expect_exact(b"..")


def nothing_of_big_is_left(board, vek):
    # The block the download opened is taken off once the board hears of it.
    assert wait_until(lambda: "big" not in names_in(board), timeout=10), board.map()
    assert b"No matching file loaded, aborting" in run(vek, b"file big")
    assert b"bigsum undefined" in run(vek, b"bigsum()")
    assert b"bigtab undefined" in run(vek, b"bigtab[1]")


def test_ctrl_c_in_a_ram_download_cuts_the_load_off(paced):
    board, vek = paced
    in_the_download(vek, b"ramload big")
    vek.send(b"\x03")
    vek.expect_exact(b"[BREAK]\r\n" + BEING_TAKEN_OFF)
    vek.expect_exact(TAKEN_OFF)
    vek.expect_exact(PROMPT)
    nothing_of_big_is_left(board, vek)
    assert "\tbig" not in lines(run(vek, b"memmap"))

    # Nothing is left stuck: the next load of it goes through to its end.
    board.pace(False)
    shown = lines(run(vek, b"ramload big"))
    assert "cut off" not in shown and "Continue?" not in shown, shown
    assert names_in(board).count("big") == 1
    assert b"<int> " in run(vek, b"bigsum()"), "its symbols read again"


def test_a_command_after_ctrl_x_takes_over_from_the_load_and_cuts_it_off(paced):
    board, vek = paced
    in_the_download(vek, b"ramload big")
    vek.send(b"\x18")  # the prompt back, the load going on
    vek.expect_exact(PROMPT)
    vek.send(b"file big\r")
    vek.expect_exact(BEING_TAKEN_OFF)
    vek.expect_exact(TAKEN_OFF)
    vek.expect_exact(PROMPT)
    assert b"No matching file loaded, aborting\r\n" in vek.before
    assert b"." not in vek.before, "no more of its writes"
    nothing_of_big_is_left(board, vek)


def test_a_board_reset_in_an_eeprom_download_cuts_the_load_off(paced):
    board, vek = paced
    in_the_download(vek, b"load big")
    board.reset()
    vek.expect_exact(RESET_NOTICE)
    vek.expect_exact(BEING_TAKEN_OFF)
    vek.expect_exact(TAKEN_OFF)
    vek.expect_exact(PROMPT)
    # The board's map, kept in EEPROM, had the program's block from the "D" on.
    nothing_of_big_is_left(board, vek)
    said = vek.before
    try:
        said += vek.read_nonblocking(10000, timeout=1)
    except Exception:
        pass
    assert RESET_NOTICE not in said and b"cut off" not in said, "each said once"


def test_a_board_reset_in_a_ram_download_takes_its_block_away_by_itself(paced):
    board, vek = paced
    in_the_download(vek, b"ramload big")
    board.clear_log()
    board.reset()
    vek.expect_exact(RESET_NOTICE)
    vek.expect_exact(CUT_OFF)
    vek.expect_exact(PROMPT)
    nothing_of_big_is_left(board, vek)
    assert not [e for e in board.requests() if e.body.startswith("U:")], "nothing to take off"


def test_a_board_reset_at_the_idle_prompt_is_told_once_and_the_board_asked_again(paced):
    board, vek = paced
    board.clear_log()
    board.reset()
    vek.expect_exact(b"\r\n" + RESET_NOTICE)
    vek.expect_exact(PROMPT)
    assert b"a load, call or board command under way has ended" in vek.before
    assert b"cut off" not in vek.before
    board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
    time.sleep(0.5)
    shown = run(vek, b"pwd")
    assert RESET_NOTICE not in shown


def test_an_eeprom_load_cut_off_while_the_board_is_silent_is_taken_off_once_it_is_back(paced):
    board, vek = paced
    in_the_download(vek, b"load big")
    board.power_off()
    vek.send(b"\x03")
    vek.expect_exact(b"[BREAK]\r\n" + BEING_TAKEN_OFF)
    vek.expect_exact(PROMPT)
    vek.send(b"\x03")  # again: the take-off, dropped unanswered, is queued again
    vek.expect_exact(PROMPT)
    assert b"not loaded" not in vek.before
    assert "big" in names_in(board), "the half-written block is still there"
    board.power_on()
    vek.expect_exact(RESET_NOTICE)
    vek.expect_exact(TAKEN_OFF)
    vek.expect_exact(PROMPT)
    nothing_of_big_is_left(board, vek)
    assert "\tbig" not in lines(run(vek, b"memmap"))
    assert b"no program big" in run(vek, b"run big")


def test_a_load_behind_the_prompt_shows_no_dots_there_and_tells_its_end(paced):
    board, vek = paced
    in_the_download(vek, b"ramload big")
    vek.send(b"\x18")  # the prompt back, the load going on
    vek.expect_exact(PROMPT)
    board.pace(False)
    vek.expect_exact(b"The load of big has finished\r\n")
    assert b"." not in vek.before, vek.before
    vek.expect_exact(PROMPT)
    assert b"<int> " in run(vek, b"bigsum()")
    assert names_in(board).count("big") == 1


RAM_PROGRAM = "int tval = 5; int twice(int x) { return 2 * x; } int main(void) { return twice(tval); }\n"
EEPROM_PROGRAM = ("int kept = 7; int thrice(int x) { return 3 * x; } "
                  "int main(void) { return thrice(kept); }\n")


def reset_and_wait(board, vek):
    board.reset()
    vek.expect_exact(RESET_NOTICE)
    vek.expect_exact(PROMPT)


def test_a_board_reset_takes_the_names_of_the_programs_in_ram_and_keeps_the_others(tmp_path):
    (tmp_path / "t.c").write_text(RAM_PROGRAM)
    (tmp_path / "e.c").write_text(EEPROM_PROGRAM)
    with Board() as board:
        vek = start_vek("-port", board.path, cwd=str(tmp_path), timeout=60)
        board.wait_for(lambda e: e.body == "wkn" and e.status == "new")
        assert b"Read " in run(vek, b"file -f simkernel")
        assert b"Errors" not in run(vek, b"ramload t.c")
        assert b"<int> 6" in run(vek, b"twice(3)")
        reset_and_wait(board, vek)
        assert b"twice undefined" in run(vek, b"twice(3)")
        assert b"tval undefined" in run(vek, b"tval")
        assert b"<int> 5" in run(vek, b"add(2, 3)"), "the kernel's names stay"

        # A program kept in EEPROM is still on the board, and so are its names.
        assert b"Errors" not in run(vek, b"load e.c")
        assert b"Errors" not in run(vek, b"ramload t.c")
        reset_and_wait(board, vek)
        assert "e" in names_in(board) and "t" not in names_in(board)
        assert b"twice undefined" in run(vek, b"twice(3)")
        assert b"<func returning <int>> at 0x" in run(vek, b"thrice")
        assert b"<int> " in run(vek, b"kept")
        vek.kill(15)
