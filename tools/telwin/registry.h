// telwin's side of the port-name registry: turns its argument "port@host" into a
// port to connect to. A port part of digits is that port; any other text is a
// name pattern, looked up with "find" at the registry on port 8787 of the host.
// Several matches are offered in a menu on standard output, answered by a line on
// standard input. When no registry answers, this process starts one ("sockreg"
// in the background, once) and tries again for up to 1000 ms.
//
// Messages: the menu and the "Connecting to" line on standard output; the
// registry trace ("Trying to resolve", "Found", "Could not connect to
// nameserver") on standard error. Names and lines from the registry are shown
// with their control characters escaped (string_shown).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct io_stream;

constexpr int REGISTRY_PORT = 8787;
// A registry that has not sent a whole reply line within this is given up on: as
// long as the registry itself waits for a request line.
constexpr int REGISTRY_READ_TIMEOUT_MS = 3000;
// After starting a registry, the tries to reach it are this far apart.
constexpr int REGISTRY_RETRY_MS = 20;

// The argument split at its first run of "@": the port part (leading "@" skipped;
// "*" when empty) and the host ("localhost" when empty).
struct registry_spec {
    std::string port, host;
};
registry_spec registry_parse_spec(const char *word);

// One registry reply line: the port text up to the first run of blanks, the name
// after it.
struct registry_match {
    std::string port, name;
};
registry_match registry_parse_reply(const char *line);

// A port text as a number: its leading digits as the standard library reads a
// decimal integer (0 when there are none); -1 for a number too large for int,
// which no port can be.
int registry_port_number(const std::string &text);

// A pattern of digits only is its own single match (pattern, pattern), with no
// registry asked; otherwise the registry's matches, none when it cannot be reached
// or answers "failed".
std::vector<registry_match> registry_lookup(const std::string &pattern, const std::string &host);

// The registry's answer to "find" read from the connection: every match line up
// to "end" (none for "failed"; a line beyond 99 characters counts as several), a
// silent registry given up on after REGISTRY_READ_TIMEOUT_MS.
std::vector<registry_match> registry_read_matches(io_stream *registry, const std::string &host);

// Asks "Which is your choice? (1-count): " until a line from answers holds a
// number from 1 to count: that number, or 0 when the answers end first.
int registry_ask_choice(int count, FILE *answers);

// "Connecting to NAME[@HOST][ at port PORT]\n": the host unless it is exactly
// "localhost", the port when the name read as a number is another.
std::string registry_connecting_line(const registry_match &match, const std::string &host,
                                     int port);

// Picks the one port that the pattern names on the host, asking the user when
// several match: 0 with *port set; -1 with *port = -1 when none matched (after
// "No ports found matching %s@%s\n"), the menu's input ended, the registry's port
// is none from 1 to 65535 (after "Port number %s is not between 1 and 65535\n"),
// or the digits given have too many (after "Port number %s is too large\n").
int registry_choose_port(const std::string &pattern, const std::string &host, int *port);

// A socket stream for the host and port (not yet connected), as io_socket_create
// makes it; null when it cannot be made. A host that could not be given one (its
// name did not resolve, which the stream layer says) is not tried again, so the
// message comes once however many tries follow.
io_stream *registry_socket_create(const std::string &host, int port);

// A connection to the registry on the host, starting the local one when needed;
// null when none answers.
io_stream *registry_connect(const std::string &host);

// Starts "sockreg" in the background; it outlives this process.
void registry_start_server();
