"""Start-up of vek: the option table's usage text and the version line."""
import subprocess

import pytest

from conftest import program, spawn

VERSION = b"\r\nVEK version 1.5b5 (May 12 1997 23:31:39)\r\n"

USAGE_ROWS = (
    "-port <string>:                Serial device name (in the form /dev/?)\n"
    "-lsb:                          Use LSB first target\n"
    "-baud <integer>:               Baud rate (default 38400)\n"
    "-hex:                          Show all characters in hexadecimal form\n"
    "-cr:                           Make Return be ascii 13\n"
    "-s_lines <integer>:            Lines of s19 file till terminate\n"
    "-delay_on_cr:                  Delay after transmitting cr\n"
    "-io_debug:                     Turn on io debugging\n"
    "-cr_delay_amount <integer>:    Amount of delay (in msec) for cr if enabled\n"
    "-serial_debug:                 Show serial I/O in different windows\n"
    "-slow_download:                Use 9600 baud download in cpu32bug\n"
    "-debug_gdb_transmit:           Debug transmissions to gdb\n"
    "-debug_gdb_receive:            Debug receptions from gdb\n"
    "-gdb_inhibit:                  Inhibit spontaneous gdb packets\n"
    "-sb_inhibit:                   Inhibit sending of streambreaks\n"
    "-no_serial:                    Don't use a serial port\n"
    "-saphira:                      Use Saphira protocol (for talking to Pioneer)\n"
    "-saphira_stop:                 Talk to Pioneer, disabling Saphira protocol\n"
    "-pioneer:                      Same as -saphira_stop\n"
)


@pytest.mark.parametrize("words", [["-bogus"], ["-baud"], ["-no_serial", "stray"], ["-port"]])
def test_stray_words_print_the_usage_and_exit_with_one(words):
    vek = program("vek")
    result = subprocess.run([vek, *words], capture_output=True, timeout=10)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode() == f"Usage: {vek} [options] \n" + USAGE_ROWS


def test_version_line_comes_first():
    child = spawn("vek", "-no_serial")
    child.expect_exact(VERSION)
    assert child.before == b""


@pytest.mark.parametrize("words, message", [
    (["-baud", "abc"], '-baud needs an integer of at most 32 bits, not "abc"\n'),
    (["-baud", "4294967296"], '-baud needs an integer of at most 32 bits, not "4294967296"\n'),
    (["-s_lines", "12abc"], '-s_lines needs an integer of at most 32 bits, not "12abc"\n'),
    (["-cr_delay_amount", "", "-no_serial"],
     '-cr_delay_amount needs an integer of at most 32 bits, not ""\n'),
    (["-no_serial", "-baud", "0"], "-baud needs a baud rate of 1 or more (-1 for the default), not 0\n"),
    (["-baud", "-300"], "-baud needs a baud rate of 1 or more (-1 for the default), not -300\n"),
])
def test_a_number_that_does_not_read_or_fit_is_refused_by_name(words, message):
    vek = program("vek")
    result = subprocess.run([vek, *words], capture_output=True, timeout=10)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode() == message + f"Usage: {vek} [options] \n" + USAGE_ROWS
