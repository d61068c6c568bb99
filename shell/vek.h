// Start-up of vek: the option table and the settings behind it, the version line
// and the defaults of the serial line. vek_main runs the start-up in order and
// hands over to the terminal loop, which never returns.
#pragma once

#include <cstdint>
#include <string>

#include "iob_wn.h"
#include "options.h"
#include "rpc.h" // gdb_transmit_debug, gdb_receive_debug, gdb_inhibit
#include "vek_streams.h" // sb_inhibit

// Settings set from the command line; only option_baud changes after start-up.
// The packet layer's settings (gdb_*) live in rpc.h, sb_inhibit in vek_streams.h.
// -hex, -cr, -s_lines, -delay_on_cr, -cr_delay_amount and -slow_download are
// accepted and change nothing.
extern std::string option_port;
extern int32_t option_baud; // -1 until set
extern int serial_debug;
extern int no_serial;
extern int saphira;
extern int saphira_stop; // also set by -pioneer

extern const option_row option_table[];

// The console and the serial port to the board (none with -no_serial), kept for
// the whole run.
extern io_stream *term_console_stream;
extern io_stream *board_port;

// Applies the command line; on a word left over, names it (an option without its
// value, one vek does not know, a word that is no option), prints the usage and
// ends with status 1.
void startup_parse_options(int argc, char **argv);
// Prints the version line, reads the configuration and settles the defaults.
void startup_config(int argc, char **argv);
// The speed, Pioneer and port defaults.
void startup_settle_defaults();
// The waits of the board link from VEK_RESEND_MS (the packet layer's resend
// interval, 2000), VEK_WINDOW_WAIT_MS (how long a window waits for the client it
// started, 5000), VEK_WINDOW_STALL_MS (how long a client may take none of its
// output, 5000) and VEK_SILENT_BOARD_MS (how long a command of input that has
// ended may wait on a board that says nothing, 10000), when set; a value that is
// not 1 to WAIT_SETTING_MAX_MS is ignored with a message.
constexpr int WAIT_SETTING_MAX_MS = 600000;
void startup_settle_waits();
// Typed C's tables checked and its state made.
void startup_typed_c();
// The console stream, switched to raw keys.
void startup_open_console();
// Unless -no_serial: opens the port at the chosen speed; when it cannot be opened,
// prints why and the usage and ends with status 1.
void startup_open_port(char **argv);
// Why a port could not be opened, from the system's error number: the device it
// means (when the name was not a path) and the reason, and for a permission
// refused, how to get access; one or two lines, each ended by "\n".
std::string startup_port_failure(const std::string &port, int error);

int vek_main(int argc, char **argv);
