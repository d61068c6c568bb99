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
// selects its own stream again: a host started afresh knows of no earlier one.
//
// Beside the kernel the board has its power and its EEPROM bootstrap and loader
// (bootstrap.h): powered off it hears and says nothing; powered on, its bootstrap
// listens for the host's "BS" before the kernel starts.
#pragma once

#include <cstdint>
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
// the reply cache, open downloads and programs in RAM are gone. It ends the
// bootstrap and the loader too.
void board_restart();
// The power goes off: everything a restart ends is gone, and the board is dead
// until it is powered on again.
void board_power_off();
// The bootstrap runs and waits window_ms for "BS"; unless it hears one the kernel
// then starts as after a restart. The result is empty, or why not (the board is on).
std::string board_power_on(uint64_t window_ms);
