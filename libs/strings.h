// Heap strings. Every string result is a new NUL-terminated block from malloc,
// owned by the caller, who frees it with free(); when memory runs out the result
// is null and nothing is printed.
//
// string_temp keeps the 20 most recent temporaries alive: a string registered
// there stays valid while 19 further ones are registered and is freed by the
// 20th, so callers can nest expressions such as
// string_concat(string_temp(a), b) without freeing each piece. Never keep a
// temporary beyond that window, never free one yourself.
//
// A word array is a null-terminated array of new strings (the storage of a
// growbuf pointer list); string_array_free frees the words and the array.
#pragma once

#include <cstdarg>
#include <string>

struct growbuf;

char *string_dup(const char *text);
// The first n characters (the whole text when it is shorter).
char *string_prefix(const char *text, int n);
char *string_concat(const char *a, const char *b);
// All the texts up to the null argument, in order.
char *string_concat_n(const char *first, ...) __attribute__((sentinel));
char *string_printf_dup(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *string_vprintf_dup(const char *format, va_list args);
// The formatted text as a std::string, never cut short.
std::string string_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string string_vprintf(const char *format, va_list args);
char *string_temp(char *string);

// The first place where pattern occurs in text, or null. An empty text gives
// null whatever the pattern; an empty pattern in a non-empty text gives text.
const char *string_find(const char *text, const char *pattern);
// The first character of text not in set / in set (the terminator when none).
const char *string_skip_set(const char *text, const char *set);
const char *string_skip_to_set(const char *text, const char *set);

// Skips separators, takes the run of non-separators that follows as the token
// and moves the cursor past the separators after it, onto the next token or the
// terminator. With only separators left the token is the empty string.
char *string_next_token(const char **cursor, const char *separators);
// The tokens of text as a word array; runs of separators make no empty words.
char **string_split(const char *text, const char *separators);
// Closes a growbuf list of new strings with the null and hands it out as a word
// array. When even that fails, the strings and the buffer are freed: null.
char **string_array_close(growbuf *words);
void string_array_free(char **words);

// Text from outside (a board, a peer) as it may be shown on a terminal: every
// byte that is not plainly printable, and the backslash, as \xNN, so that the
// text cannot drive the terminal.
std::string string_shown(const std::string &text);
