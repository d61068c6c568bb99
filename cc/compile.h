// The compiler of typed C lines: it turns the parse of one line (grammar.h) into
// byte code (code.h) for the byte machine, followed by the code that prints the
// line's value by its type (type name, then the value).
//
// Declarations at the top of a line are globals: their storage comes from the
// board's scratch heap and their bindings stay in the global block for the lines
// that follow. Declarations inside a block, and the hidden temporaries that ++,
// -- and the op-assignments are rewritten with, live in the line's frame, which
// is the byte machine's own memory on the host. String constants get their bytes
// on the scratch heap; those bytes, and the text of char arrays that a string
// initialises on the board, are written by the board memory writer once the line
// has compiled, ahead of every request of its byte machine.
//
// An error abandons the compilation (errors.h): nothing of the line runs, and the
// compilation takes back all it did: its scope blocks are closed, the globals it
// declared unbound, their storage and its strings given back to the scratch
// heap, and nothing of it is written to the board.
#pragma once

#include <initializer_list>
#include <string>

#include "errors.h" // compile_printf abandons through compile_abandon
#include "lt.h"

struct Type;
struct byte_machine;
struct code_fragment;

// Once at start-up, after the symbol table: also the typing of typeof
// expressions for type.h, and the type name _Bool.
void compiler_init();

// The relocated code of the line whose top-level items the parser left, inside
// its frame, printing the line's value when print is set; none when the line was
// abandoned (its message printed) or when it only names a type, which is then
// stored in *lone_type with its typeof parts resolved.
code_fragment *compile_toplevel(lt_value items, int print, Type **lone_type);

// The bytes the line last compiled needs on the board (its string constants, and
// the char arrays that a string initialises there) wait until the caller writes
// them, piece after piece; then_run (none: nothing) is run once all are written.
// A piece that the board refuses ends the chain there with the memory writer's
// message and the prompt, and then_run never runs.
void compile_write_line_data(byte_machine *then_run);

// Code that prints the values (at most 18, the byte machine passes five) with a
// printf format, then leaves the int 1.
code_fragment *compile_printf(const std::string &format,
                              std::initializer_list<code_fragment *> values = {});
