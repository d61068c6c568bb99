// The simulated board as a whole: a 68332 board running its resident kernel at
// the far end of the serial line. Bytes from the host are taken apart into board
// streams: stream 1 carries packet frames to the request handler, stream 0 the
// kernel shell's command lines and keys, and keys on any other stream are logged
// for the process of that number. Everything the board sends goes out through
// transmit.h. Its processor (cpu.h) runs the 68k code of the board's processes
// between the passes of the main loop (processes.h).
//
// The board starts with the host's bytes on stream 0 (its console) until the host
// selects another. Whenever the host selects a stream, the board's next output
// selects its own stream again: a host started afresh knows of no earlier one. Its later modes (power off, the EEPROM bootstrap and the
// loader's dialogues) will sit beside the kernel here.
#pragma once

#include <string>

struct board_settings {
    std::string kernel_name = "simkernel";
    std::string map_path; // empty: the built-in default map
};

// Lays out memory, map and ROM and boots the kernel; the result is empty, or why
// the board cannot start.
std::string board_start(const board_settings &settings);
void board_receive(const std::string &bytes);
// The kernel restarts and tells the host with "RESET": processes, held requests,
// the reply cache, open downloads and programs in RAM are gone.
void board_restart();
