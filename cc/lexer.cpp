#include "lexer.h"

const char *lexer_path = "User Interaction";
int32_t lexer_line = 1;
int32_t compile_error_count = 0;
