// The errors of typed C and where its messages go. Every module of typed C
// reports through here: the type system, the symbol table, the byte-code
// emitters and the compiler with compile_error and internal_error, the parser and
// the type system with compile_error_located, the preprocessor by counting.
//
// compile_error and internal_error print their message on compile_output and then
// abandon what is being done by throwing compile_abandon, which the places that
// start a compilation, a parse that builds types or a symbol load catch: nothing
// of the typed line runs. compile_error is a mistake in the typed C, or legal C
// that the compiler does not take (it names the construct); internal_error a
// fault of the compiler, which first asks "Abort (and dump core)? (y/n/N) " (y/Y
// stops vek; n/N goes on, and N stops the asking). Every error of a line counts
// in compile_error_count, and a line with any is not run.
#pragma once

#include <cstdint>

struct io_stream;

// Thrown by compile_error and internal_error once their message is out.
struct compile_abandon {};

// Where compiler messages and traces go; the console until someone sets it.
extern io_stream *compile_output;
// Debug settings (the shell's debug command): the compiler's traces; compile
// errors end vek; internal errors end vek once the asking has stopped.
extern int compile_debug;
extern int die_on_error;
extern int die_on_internal_error;
// 1 while internal errors ask whether to stop vek.
extern int internal_error_ask;
// Errors met in the current line; the parser sets it to 0 for each line.
extern int32_t compile_error_count;
// Where the input being read stands, which every message cites: its name ("User
// Interaction" for a typed line, else the included file's name as written; not
// owned) and line. Kept here, where every message reads them; the lexer's input
// sources, the preprocessor's line marks and the parser's per-line reset set them.
extern const char *lexer_path;
extern int32_t lexer_line;

[[noreturn]] void compile_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void internal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Counts an error that does not abandon the line and prints it on standard
// output after "Error in %s around line %d:\n\t" with the input and line being
// read, then "\n".
void compile_error_located(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A trace of the scanner or the preprocessor: printed on standard output when
// its debug setting (lexer_debug, preprocess_debug) is on.
void compile_trace(int setting, const char *format, ...) __attribute__((format(printf, 2, 3)));
// How deep a line nests at most: brackets open at once, and constructs one
// within another. Past it, nesting_refused: the compile error "the line nests
// more than 1000 levels deep".
constexpr int COMPILE_NESTING_LIMIT = 1000;
[[noreturn]] void nesting_refused();
// The stream compile_output stands for.
io_stream *compile_stream();
