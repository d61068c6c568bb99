// The port-name registry's request language. A client sends one line, split at
// white space into a command, a name (or pattern) and a port word, the missing
// ones empty:
//   "find PATTERN"        "PORT NAME" for every matching name, in name order, "end"
//   "assign NAME [PORT]"  registers the name ("PORT NAME", "end"); no port, or 0,
//                         takes the next automatic number that nothing on the
//                         host listens on; the same name again replaces the
//                         entry; a missing name is refused, and a port word that
//                         is not a decimal number from 0 to 65535 is answered
//                         "Illegal port WORD" and "failed"
//   "delete PATTERN"      removes every matching name ("end")
//   "die"                 the server stops
// Anything else is answered "Illegal command WORD" and "failed"; a request the
// table cannot carry out, or a line holding a NUL byte, is answered "failed".
// Patterns are glob_match's.
//
// The names live in the port-name table (nst.h), which nst_init must have made.
#pragma once

#include <string>

struct sockreg_request {
    std::string command, name, port;
};

constexpr int SOCKREG_PORT = 8787;
// Longer request lines are cut here; the rest is never read.
constexpr int SOCKREG_LINE_MAX = 198;

sockreg_request sockreg_split(const char *line);

// The port a port word asks for: 0 for the next automatic number (no word, or 0),
// -1 for a word that is not a decimal number from 0 to 65535.
int sockreg_port_wanted(const std::string &word);

// Carries out one request line (every byte of it, without its line end) and gives
// the answer to send. For "die" the answer is empty and *die is set; the caller
// ends the server.
std::string sockreg_answer(const std::string &line, bool *die);
