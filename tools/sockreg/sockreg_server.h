// The registry server: listens on port 8787 of "localhost" (retrying while another
// program holds the port) and answers one request per connection, one connection
// at a time, in the order they came. A connection whose request line has not come
// within SOCKREG_READ_TIMEOUT_MS is closed unanswered, so a silent client cannot
// keep the others waiting.
//
// Messages: the version and set-up messages on standard output; "Waiting for
// connection on port %d", "Got a connection" and "Command: %s" for every
// connection on standard error.
#pragma once

constexpr int SOCKREG_READ_TIMEOUT_MS = 3000;

// Runs the server. Returns 1 only when no server socket can be made; "die" ends
// the program with status -1 from inside.
int sockreg_run();
