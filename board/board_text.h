// Text helpers of the simulated board: strict hexadecimal numbers as the board
// kernel reads them from packets, hexadecimal byte strings, and the reading of
// the escaped form in which the control channel takes bytes (the request log
// shows bytes the same way, as string_shown does).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole text must be 1 to 8 hexadecimal digits (either case).
bool hex_parse(const std::string &text, uint32_t *value);
// Two digits per byte, upper case.
std::string hex_encode(const unsigned char *bytes, size_t count);
// An even number of hexadecimal digits into bytes; false on any other text.
bool hex_decode(const std::string &text, std::vector<unsigned char> *bytes);
// "%X" and "%0<width>X" of a value.
std::string hex_word(uint32_t value, int width = 0);
// An address as the board's reports name it, "%08x", the form of the host's
// walk of a process's frames.
std::string text_address(uint32_t address);

// Undoes string_shown (strings.h), whose \xNN it takes in either case, and also
// takes \\, \r, \n, \t, \e and \0; false on a broken escape.
bool text_unescape(const std::string &text, std::string *bytes);

// Splits at runs of blanks and tabs; at most limit words, the last one keeping
// the rest of the line with its inner blanks (limit 0: no limit).
std::vector<std::string> text_words(const std::string &line, size_t limit = 0);
