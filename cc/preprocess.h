// The preprocessor of typed C. It works on tokens, between the scanner and the
// parser: preprocess_get_token is the parser's token source. It acts on "#define",
// "#undef", "#include", "#ifdef" and "#ifndef", expands macros, drops line ends,
// hands on a name that has a typedef as a TYPE token (yylval stays the Symbol),
// and reports the end of the input once as END_OF_INPUT, then 0.
//
// Tokens it produces itself (macro bodies, arguments, the kept part of a
// conditional) are replayed from a stack of frames before the scanner is asked
// again; a macro with a frame on the stack is not expanded again, which stops
// recursion. Arguments are taken as raw tokens, and each is macro-expanded on
// its own before it is substituted, as C has it (F(F(2)) expands both). The
// whole body of a conditional, up to its "#endif", is read before any of it is
// used; a kept body carries markers that give replayed tokens their line numbers
// and tell a replayed "#define F (x)" from "#define F(x)".
//
// Macros hang on their names' Symbols and persist from line to line until
// "#undef" or a new definition; the replay frames and the end flags are reset for
// each typed line. Errors print a message on standard output and the
// preprocessor goes on with the next token; the end of the input ends a
// directive's line as its line end does. One error drops the line: macros that
// make more than a million tokens for it (counting every token of every body
// replayed) print their message and abandon the parse by throwing the
// compiler's compile_abandon (errors.h), as a type error does.
#pragma once

#include <cstdint>
#include <vector>

#include "lexer.h"

struct Symbol;

struct pp_token {
    token_code code;
    lt_value value;
};

struct pp_macro {
    int32_t kind;            // always 36
    Symbol *name;
    int32_t parameter_count; // -1: object-like
    std::vector<pp_token> body;
    std::vector<Symbol *> parameters;
};

// Traces of the preprocessor on standard output.
extern int preprocess_debug;

// Once at start-up.
int preprocess_init();
// Before each typed line: no frames, the end not seen, the input named
// "User Interaction".
int preprocess_reset();
// The parser's next token, its value in yylval.
token_code preprocess_get_token();
// The macros made too many tokens for the current line, which was dropped.
bool preprocess_line_dropped();
