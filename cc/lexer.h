// The lexer of typed C.
//
// Every message of typed C cites the input it was read from and the line there:
// "User Interaction" for a typed line, else the included file's name as written.
#pragma once

#include <cstdint>

// The input name and line that messages cite.
extern const char *lexer_path;
extern int32_t lexer_line;
// Errors met in the current line; a line with any is not run.
extern int32_t compile_error_count;
