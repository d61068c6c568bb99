// The typed-C interpreter's entry, and the run control of board processes.
//
// execute_c_line takes a line that the shell did not take as a command. It parses
// and compiles it, then starts a byte machine on it for the program run from the
// prompt (process number -2); the machine prints the line's value and a newline
// and brings the prompt back when it stops. A line that only names a type prints
// the type; after "disasm" the line's byte code is shown and nothing runs. From the
// end of the parse until the prompt returns the terminal is busy. The stages a
// line passes, and the file of each, are listed in README.md.
//
// where_command walks a board process's stack: "wpc" and "wfp" give the first
// frame, then each frame's saved frame pointer and return address are read with
// "m"; every frame prints its frame pointer, its program counter and the function
// that holds the counter. cont_command continues the program run from the prompt.
//
// Everything runs on the main thread; nothing waits for the board.
#pragma once

struct io_stream;

// What a typed line needs of the terminal, attached by vek at start: the busy mode
// while the board works, the mode that cont leaves behind, and word that the
// board took the continue (null: not told). The prompt comes back through the
// packet layer's terminal (rpc_show_prompt).
void run_control_attach_terminal(void (*set_busy)(), void (*set_terminal_mode)(),
                                 void (*continue_taken)() = nullptr);

// Sets a line up as the prompt does, for the parser to take: the per-line state
// reset (error count, line number, preprocessor, what the lexer still held), ";"
// appended unless the line is a preprocessor line ("#" after leading blanks),
// its first six characters taken off when they are "disasm", whatever follows
// them ("disasmx" lists the code of "x"; the result says whether they were
// there), and the text pushed as the lexer's input.
bool c_line_prepare(const char *line);
void execute_c_line(io_stream *out, const char *line);
// Board process n (1 to 32): its frames on out, then the prompt.
void where_command(io_stream *out, int n);
// "c" for the process number; the prompt stays away, unless the board refuses:
// its error is shown and the prompt comes back. Its other answers go to the
// terminal's continue_taken.
void cont_command(int pid);
