// The lexer of typed C: a stack of input sources, the scanner that turns their
// text into tokens, and the display names of the tokens.
//
// Input sources are stacked in levels 1 to 11: level 1 is an empty base, the
// typed line is pushed above it, and each "#include"d file above its includer
// (so at most nine files deep). The scanner takes a pushed text in one piece and
// a file one line at a time; a file's level is popped (and the file closed) when
// it ends, and reading goes on in its includer. Text already taken stays ahead:
// the rest of the line that held an "#include" is scanned before the file.
//
// The scanner takes, at each position, the longest text some rule matches; of
// rules matching the same length the first wins (keywords before identifiers).
// It returns the token's code and leaves the token's value in yylval: an LT_INT
// for INTEGER (character constants too) with the type C gives the constant
// (lt_int_type: a hexadecimal one above INT_MAX is unsigned, one wider than 32
// bits keeps its text for the compiler's refusal), LT_LONG for LONG_INT, LT_DOUBLE for
// FLOATING_POINT, LT_STRING for STRING, the interned Symbol for SYMBOL; other
// tokens leave yylval as it was. 0 means the input has ended. Comments, white
// space and backslash-newlines make no token; line ends are NEWLINE tokens.
//
// The input sources keep lexer_path and lexer_line (errors.h), the input name and
// line that every message of typed C cites, up to date.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "lt.h"

// The token codes, in the order the grammar numbers them from 257.
#define LEXER_TOKENS(X)                                                                          \
    X(EQUAL, 257) X(PLUSEQUAL, 258) X(MINUSEQUAL, 259) X(TIMESEQUAL, 260) X(DIVIDEEQUAL, 261)    \
    X(MODULOEQUAL, 262) X(BITANDEQUAL, 263) X(BITIOREQUAL, 264) X(BITXOREQUAL, 265)              \
    X(LSHIFTEQUAL, 266) X(RSHIFTEQUAL, 267) X(QUESTIONMARK, 268) X(COLON, 269) X(LOGIOR, 270)    \
    X(LOGAND, 271) X(BITIOR, 272) X(BITXOR, 273) X(BITAND, 274) X(EQUALEQUAL, 275)               \
    X(NOTEQUAL, 276) X(LESSTHAN, 277) X(GREATERTHAN, 278) X(LESSTHANEQUAL, 279)                  \
    X(GREATERTHANEQUAL, 280) X(LSHIFT, 281) X(RSHIFT, 282) X(PLUS, 283) X(MINUS, 284)            \
    X(TIMES, 285) X(DIVIDE, 286) X(MODULO, 287) X(CAST, 288) X(UNARY, 289) X(POSTFIX, 290)       \
    X(PLUSPLUS, 291) X(MINUSMINUS, 292) X(ARROW, 293) X(DOT, 294) X(FUNCCALL, 295) X(AREF, 296)  \
    X(LEFTBRACKET, 297) X(LEFTPAREN, 298) X(BITNOT, 299) X(LOGNOT, 300) X(NEWLINE, 301)          \
    X(FILE_SEPARATOR, 302) X(EXTENSION_PRINT, 303) X(BINARY_MODULE, 304)                         \
    X(BINARY_SUBROUTINE_DEF, 305) X(BINARY_VARIABLE_DEF, 306) X(EXECUTE_ON_STARTUP, 307)         \
    X(PERSISTENT, 308) X(START_PROCESS, 309) X(KILL_PROCESS, 310) X(DEFER, 311)                  \
    X(INIT_INTERRUPTS, 312) X(PEEK, 313) X(ARRAY_SIZE, 314) X(PEEKWORD, 315) X(POKE, 316)        \
    X(BENCHMARK, 317) X(BITSET, 318) X(BITCLR, 319) X(POKEWORD, 320) X(PRINTF, 321)              \
    X(MSECONDS, 322) X(EXCLUSIVE, 323) X(WHENEVER, 324) X(DONE_WHENEVER, 325) X(BEHAVIOR, 326)   \
    X(CONNECT, 327) X(SIN, 328) X(COS, 329) X(TAN, 330) X(SQRT, 331) X(ATAN, 332) X(LOG10, 333)  \
    X(LOGE, 334) X(EXP10, 335) X(EXPE, 336) X(CONST, 337) X(VOID, 338) X(CHAR, 339) X(INT, 340)  \
    X(LONG, 341) X(FLOAT, 342) X(STATIC, 343) X(VOLATILE, 344) X(AUTO, 345) X(REGISTER, 346)     \
    X(SIGNED, 347) X(UNSIGNED, 348) X(EXTERN, 349) X(SHORT, 350) X(STRING, 351) X(WHILE, 352)    \
    X(FOR, 353) X(IF, 354) X(ELSE, 355) X(RETURN, 356) X(BREAK, 357) X(SYMBOL, 358)              \
    X(FLOATING_POINT, 359) X(INTEGER, 360) X(LONG_INT, 361) X(COMMA, 362) X(SEMICOLON, 363)      \
    X(RIGHTPAREN, 364) X(LEFTBRACE, 365) X(RIGHTBRACE, 366) X(RIGHTBRACKET, 367) X(SYNCH, 368)   \
    X(STRUCT, 369) X(UNION, 370) X(ENUM, 371) X(DEFINE, 372) X(INCLUDE, 373) X(IFDEF, 374)       \
    X(IFNDEF, 375) X(UNDEF, 376) X(ENDIF, 377) X(POUND_IF, 378) X(ELIF, 379) X(POUND_ELSE, 380)  \
    X(TYPEOF, 381) X(SIZEOF, 382) X(ILLEGAL_CHAR, 383) X(CONTINUE, 384) X(END_OF_INPUT, 385)     \
    X(TYPEDEF, 386) X(TYPE, 387) X(DO, 388) X(CASE, 389) X(GOTO, 390) X(SWITCH, 391)             \
    X(WHITESPACE, 392)

using token_code = int32_t;

#define LEXER_TOKEN_CODE(name, code) name = code,
enum : token_code { LEXER_TOKENS(LEXER_TOKEN_CODE) };
#undef LEXER_TOKEN_CODE

constexpr int32_t LEXER_LEVELS = 12; // level 0 is never used

// The value of the token last returned.
extern lt_value yylval;

extern int32_t lexer_depth;          // the top level
extern int32_t lexer_whitespace_seen; // set when white space is skipped; cleared by the preprocessor
extern int lexer_debug;              // traces of the scanner and the sources on standard output

// Drops every source and what the scanner still held of an abandoned line
// (scanning it, its traces shown), leaving the empty base level and lexer_line
// as it was: the line ends of what was dropped do not count.
void lexer_reset();
// Pushes a text (copied) or an open file (read from line 1 on, closed when it
// ends); -1 when the stack is full and nothing was pushed.
int lexer_push_string(const char *text);
int lexer_push_file(const char *path, FILE *file);
// The next token, 0 at the end of all input.
token_code yylex();
// The display text of a token, for messages and traces ("Unspecified token
// number %d\n" for a code without one).
std::string token_name(token_code code, lt_value value);
