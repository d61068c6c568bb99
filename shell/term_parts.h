// The terminal's own state and the steps of its loop, for term.cpp and for the
// tests and the fuzz target that drive the terminal without the loop. Nothing
// else includes this; everyone else uses term.h.
#pragma once

#include <cstdint>
#include <string>

#include "ledit.h"
#include "term.h"

constexpr int TERM_LINE_SIZE = 1024;
constexpr int BREAK_REPEAT_MS = 1000; // Ctrl-C presses closer than this are a series

// How the prompt stands on the console while the mode is MODE_PROMPT.
enum prompt_view {
    PROMPT_GONE,        // a line was accepted, and nothing has drawn the prompt since
    PROMPT_SHOWN,       // drawn with the line being edited; board text may have
                        // followed it (output_time), ending its line or not
    PROMPT_OVERWRITTEN, // notices were written after it: drawn again at the next
                        // pass, once for all the notices that came together
};

// What the terminal is busy with in MODE_BUSY.
enum busy_with {
    BUSY_OPERATION,    // a host operation that talks to the board (a typed line,
                       // a load, where, ...), or a typed line's byte machine that
                       // runs on at each pass: its last step brings the prompt back
    BUSY_STARTUP_WAIT, // the accepted line waits for the board's start-up answers
    BUSY_BAUD_ECHO,    // "baud": the board's echo of the line it was sent, after
                       // which the host takes the new speed too
    BUSY_BAUD_ECHOED,  // that echo has come: the host's speed changes at the next pass
    BUSY_CONTINUE,     // "cont" from a script: the board's answer to the continue,
                       // after which the program runs on and the script goes on
};

// The terminal, one record. The moves between its modes are the functions of
// term.cpp named after their events (shell/README.md has the table). The parts
// the port's reader touches too, under the link's lock (term.h), say "reader
// too"; the reader touches no other.
struct terminal_state {
    terminal_mode mode = MODE_PROMPT; // reader too (a board command's end)
    // Reader too (the baud echo's end).
    busy_with busy = BUSY_OPERATION;
    // The prompt's line editor, on term_console_stream, and the line it edits.
    line_editor editor;
    char line[TERM_LINE_SIZE] = "";
    prompt_view view = PROMPT_GONE; // reader too (a notice overwrites the prompt)
    // time_ms of the last board console text since the prompt was drawn, 0 for
    // none, and whether that text ended its line. Both reader too.
    uint32_t output_time = 0;
    bool text_ended_line = false;
    // MODE_BOARD_COMMAND: the board's echo of the forwarded line has ended. Reader too.
    bool echo_seen = false;
    // MODE_BOARD_COMMAND with keys from a script: a line of the script went to
    // the command, and the board has shown nothing since (reader too); the last
    // key given was a Return, so that a line feed after it is the same line end.
    bool line_given = false;
    bool gave_return = false;
    // Whether the console's keys come from a terminal. Keys that do not (a script
    // piped or redirected) are held in the console's queue while a command runs,
    // so that each line waits for the command before it, as if typed after its
    // prompt: in every mode but MODE_PROMPT and MODE_TERMINAL, and but while a
    // board command waits for keys at a prompt of its own, which takes the next
    // line.
    bool keys_from_terminal = true;
    // Keys typed at a terminal during BUSY_STARTUP_WAIT: they follow the line
    // that waited, taken at the prompt as typed until a line of theirs starts a
    // command, whose end the rest wait for.
    std::string keys_ahead;
    // Since when a command has waited with nothing from the board (any byte
    // taken, every pass with no command waiting, and text the reader showed
    // start it again). Reader too.
    uint32_t board_quiet_since = 0;
    // BUSY_BAUD_ECHO: the speed asked and the echo's line so far (both reader
    // too), and when the echo is given up.
    struct {
        int32_t speed = 0;
        std::string echo;
        uint32_t deadline = 0;
    } baud;
    // The Ctrl-C series: presses so far less than BREAK_REPEAT_MS apart.
    struct {
        bool pressed = false; // no earlier press yet
        uint32_t last_time = 0;
        int count = 0;
    } breaks;
    // What the port's reader saw before it showed board text, to tell whether the
    // text changed what the loop waits for. Reader only.
    struct {
        terminal_mode mode = MODE_PROMPT;
        busy_with busy = BUSY_OPERATION;
        bool output = false;
    } before_reader;
};
extern terminal_state term;

// The board link's hooks into the terminal, attached without the link (the loop
// attaches them as it starts the link): its notices (window servers and clients,
// process reports) get a line of their own and the prompt drawn again after them
// with the half-typed line, the end of a board operation brings the prompt back
// (unless it is up already), and a board reset ends a board command.
void term_attach_link();

// One step of the loop, for a byte from a source (which, object) or, with byte -1,
// a pass without input; the next wait's time-out.
int term_step(int byte, int which, io_stream *object);
