// The host command shell: runs each line accepted at the prompt.
//
// A line whose first word is one of the board kernel's own command words (exact
// case) is forwarded to the board's shell, which answers on board stream 0 and
// ends with the byte 1. Otherwise the first word is looked up, without regard to
// case, in one fixed chain of host commands, tested in order; a command whose
// word count does not fit is passed over, so the line goes on down the chain.
// Commands that start a board operation leave the prompt to it; the others bring
// the prompt back at once. A line that matches nothing would be typed C.
#pragma once

#include <cstdint>

struct io_stream;
struct line_editor;

// Runs one accepted line; results go to out. pid is the process number of the
// board program run from this prompt. A line that the editor cut because it was
// full is not run: the shell says so and brings the prompt back.
void shell_execute_line(io_stream *out, line_editor *editor, char *line, int pid);
// Whether the line may use what the board answers at start-up (its scratch heap,
// its kernel's name): typed C, the loads, file, which, vekc, getenv and printenv.
bool shell_line_uses_board_answers(const char *line);
// 1 when the word is one of the board kernel's command words.
int shell_is_board_command(const char *word);
// Sends 1, 11, "vek ", the line and "\r" on board stream 0 and waits for the
// board's answer in board-command mode.
void shell_send_board_command(io_stream *out, const char *line);
void shell_set_debug_flag(io_stream *out, const char *name, int32_t value);
void shell_help(io_stream *out);
