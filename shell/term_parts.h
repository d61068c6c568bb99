// The terminal's own state and the steps of its loop, for term.cpp and for the
// tests and the fuzz target that drive the terminal without the loop. Nothing
// else includes this; everyone else uses term.h.
#pragma once

#include <cstdint>

#include "ledit.h"
#include "term.h"

constexpr int TERM_LINE_SIZE = 1024;
constexpr int BREAK_REPEAT_MS = 1000; // Ctrl-C presses closer than this are a series

// The mode and term_output_time are touched on the port's reader thread too,
// under the link's lock (term.h).
extern int term_mode;
// The prompt's line editor, on term_console_stream, and the line it edits.
extern line_editor shell_editor;
extern char shell_line[TERM_LINE_SIZE];
// time_ms of the last board console output since the prompt was drawn; 0 for none.
extern uint32_t term_output_time;

// The board link's hooks into the terminal, attached without the link (the loop
// attaches them as it starts the link): its notices (window servers and clients,
// process reports) get a line of their own and the prompt drawn again after them
// with the half-typed line, the end of a board operation brings the prompt back
// (unless it is up already), and a board reset ends a board command.
void term_attach_link();

// One step of the loop, for a byte from a source (which, object) or, with byte -1,
// a pass without input; the next wait's time-out.
int term_step(int byte, int which, io_stream *object);
