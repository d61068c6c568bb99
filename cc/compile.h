// The compiler of typed C lines: its error reports and its settings.
//
// Both errors print their message on compile_output and then abandon what is
// being compiled by throwing compile_abandon, which the places that start a
// compilation (or a parse that builds types) catch: nothing of the line runs.
// compile_error is a mistake in the typed C; internal_error a fault of the
// compiler, which first asks whether to stop vek (y/Y stops it; n/N goes on, and
// N stops the asking).
#pragma once

struct io_stream;

// Thrown by compile_error and internal_error once their message is out.
struct compile_abandon {};

// Where compiler messages and traces go; the console until someone sets it.
extern io_stream *compile_output;
// Debug settings (the shell's debug command): traces; compile errors end vek;
// internal errors end vek once the asking has stopped.
extern int compile_debug;
extern int die_on_error;
extern int die_on_internal_error;
// 1 while internal errors ask "Abort (and dump core)? (y/n/N) ".
extern int internal_error_ask;

[[noreturn]] void compile_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void internal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The stream compile_output stands for.
io_stream *compile_stream();
