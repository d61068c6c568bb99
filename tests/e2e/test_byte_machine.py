"""The byte machine against the simulated board: hand-emitted byte code, run by
bm_bench's board program through vek's packet queue for the typed line's
process, writes board memory, reads it back in three sizes and calls the board's
built-in add, in the board's byte order and with -lsb."""
import os
import pathlib
import subprocess

import pytest

from boardsim import Board

BM_BENCH = pathlib.Path(os.environ["VEK_TEST_BIN"]).parents[1] / "bench" / "bm_bench"


@pytest.mark.parametrize("lsb", [False, True], ids=["msb", "lsb"])
def test_a_poke_peeks_and_a_call_of_add_round_trip_through_the_queue(lsb):
    with Board() as board:
        done = subprocess.run([str(BM_BENCH), "-port", board.path] + (["-lsb"] if lsb else []),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        assert done.returncode == 0, done.stderr
        low = ("5678", "78") if lsb else ("1234", "12")
        assert done.stdout.decode() == (
            "peek4 0x12345678\npeek2 0x%s\npeek1 0x%s\npeek1 0xff\nadd 3\n" % low)
        word = "78563412" if lsb else "12345678"
        assert board.peek(0x120000, 5) == bytes.fromhex(word + "ff")
        requests = [e for e in board.requests() if e.status == "new"]
        assert [e.body for e in requests] == [
            "M120000,4:" + word, "M120004,1:FF",
            "m120000,4", "m120000,2", "m120000,1", "m120004,1",
            "j1000,8:" + ("0100000002000000" if lsb else "0000000100000002")]
        assert {(e.letter, e.pid) for e in requests} == {("S", "2")}
