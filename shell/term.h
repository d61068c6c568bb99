// The terminal loop of vek: the one main loop, on the main thread. It waits for a
// byte from every input source (console keys, the serial port, the stream
// windows' servers and clients), hands console keys to the line editor or to the
// board by the terminal's mode, routes everything else to the board link, redraws
// the prompt after board console text, and gives its idle time to the request
// layer and to a typed line's byte machine that spent its instruction budget.
//
// Modes: at the prompt keys edit a line; while a board-kernel command runs they go
// to board stream 0 until the board ends its answer with the byte 1; while a host
// operation talks to the board (MODE_BUSY) or a board program has been resumed
// (MODE_TERMINAL) they are dropped. Ctrl-C (break) and Ctrl-X act in every mode,
// and once either has brought the prompt back the key also reaches the editor.
// Ctrl-C also stops the byte machine of a typed line; Ctrl-X leaves it running.
//
// A line that may use what the board answers at start-up (shell.h) and comes
// before those answers waits for them, busy, as the loop goes on: the keys typed
// meanwhile follow it, each line they make waiting for the end of the command
// before it, and Ctrl-C or Ctrl-X drops the line and them
// (board_startup_wait_ms bounds the wait).
//
// Input that is not a terminal (a script piped or redirected) loses no line: its
// keys stay queued while a command runs, so that each line waits for the end of
// the command before it (a board command's end is the board's end byte, never a
// process report). A board command that waits quietly at a prompt of its own
// (mm) takes the next line as its keys; cont waits only for the board to take
// the continue. Once such input has ended, a command that has waited
// term_silent_board_ms with no byte from the board ends vek with a message and
// status 1, since nobody is left to break it off.
//
// Other modules set MODE_BUSY with term_set_mode when they start a board operation
// and call term_show_prompt when its last step is done.
//
// Threads: the terminal runs on the main thread, but for its part in board text
// that the port's reader shows while the loop sleeps in its wait (vek_streams.h):
// there, on the reader thread and under the link's lock, console_stream_filter
// shows the text (and may end a board command: it writes term.mode),
// board_text_permitted and loop_needs_pass tell the reader whether it may show it
// and whether the loop must take a pass, and notice_begins makes room for the
// link's notice that the board is not reading. The main thread holds that lock
// but while it sleeps, so the terminal's state needs no lock of its own.
#pragma once

#include <cstdint>

struct io_stream;

enum terminal_mode {
    MODE_PROMPT = 1,
    MODE_BOARD_COMMAND = 3,
    MODE_BOARD_COMMAND_DONE = 4,
    MODE_BUSY = 5,
    MODE_TERMINAL = 6,
};

// Sets up the board streams, the windows of streams 0, 2 and 1 and the prompt, then
// runs for ever. Ends vek with status 0 when console input ends and the operation
// then running (a load, a typed line waiting for the board) has finished; a last
// line without its Return runs first, as if it had one.
[[noreturn]] void terminal_loop(const char *port_name);

constexpr int SILENT_BOARD_MS = 10000;
// SILENT_BOARD_MS unless the setting VEK_SILENT_BOARD_MS says otherwise.
extern int term_silent_board_ms;

void term_set_mode(terminal_mode mode);
// Empties the line and shows a fresh prompt.
void term_show_prompt();
void term_enter_board_command();
void term_leave_board_command();
// "Changing host baud to %d\r\n" (unflushed), the port's speed and the baud setting.
void term_set_host_baud(int32_t speed);
// The board was sent "baud <speed>" at the host's speed: the terminal is busy
// until the board's echo of that line has come, then takes the speed itself
// (term_set_host_baud) and brings the prompt back. With no echo within
// BAUD_ECHO_WAIT_MS (and the line's own time) the host's speed stays, with a
// message. Board console text meanwhile is shown as it comes.
constexpr int BAUD_ECHO_WAIT_MS = 2000;
void term_wait_for_baud_echo(int32_t speed, int line_bytes);

// Ctrl-C: "[BREAK]" and the prompt back. The fourth press in a row, each within
// 1000 ms of the one before, ends vek with status 0.
void break_handler(int pid, io_stream *out);

// The filter of board streams 0 and 2: shows the text, ends a board-kernel command.
// Reader thread too, under the link's lock.
void console_stream_filter(int context, const unsigned char *input, int length,
                           unsigned char *output, int *output_length);

