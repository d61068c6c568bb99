// The other end of the control channel, for a shell at the bench: sends one
// command line to a running board's control socket and collects its answer, the
// data lines and the closing "ok" or "error: <why>" line.
#pragma once

#include <string>

constexpr int CONTROL_ANSWER_WAIT_MS = 10000; // a board that answers nothing in this

// Sends line (one line, without its "\n") and puts the whole answer into *answer,
// each line ended by "\n". An empty result when the answer came whole; else why
// not ("<socket>: <the system's reason>", or that no answer came in time).
std::string control_tell(const std::string &socket_path, const std::string &line,
                         std::string *answer);
// True when the answer's closing line is "ok".
bool control_answer_ok(const std::string &answer);
