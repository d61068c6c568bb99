// The registry server: listens on port 8787 of the loopback address (retrying
// while another program holds the port) and serves every connection at once, in
// one poll loop on one thread. The loop wakes for a new connection, bytes from a
// client, room for an answer that a client has not taken yet, or the nearest
// deadline, and then looks at the connections in the order they came. A request
// is carried out and answered as soon as its line is whole, so requests take
// effect, and are answered, in the order their lines complete, and the table
// needs no lock. A connection has SOCKREG_CLIENT_TIMEOUT_MS for its request line,
// and its answer may then stand untaken as long; past either it is closed. So no
// silent, slow or vanished client delays another's answer. A connection whose
// peer is another user's, or cannot be found, is told so and closed
// (peer_owner.h). With the process's descriptors used up, the loop stops taking
// connections for a moment and goes on; one descriptor stays in reserve, so that
// every connection taken can have its owner checked.
//
// A connection moves through two modes (sockreg_server.cpp): reading its line,
// then answering (the answer goes out as the client takes it, while what the
// client still sends is read and dropped). It ends when its answer is all out,
// when it closes before its line is whole, or at its deadline. The loop reads
// the sockets itself rather than through the stream layer, whose reader thread
// per connection could hand on a later client's line before an earlier one's.
//
// Messages: the version and set-up messages on standard output; on standard
// error "Waiting for connection on port %d" at the start and whenever a
// connection has ended, "Got a connection" for each one taken and "Command: %s"
// for each request line.
#pragma once

constexpr int SOCKREG_CLIENT_TIMEOUT_MS = 3000;

// Runs the server on port 8787. Returns 1 when no server socket can be made, -1
// after "die".
int sockreg_run();

// Serves the registry on a listening socket until a client sends "die", then
// closes every connection and the socket. port is the one the trace names. The
// port-name table (nst_init) must be made.
void sockreg_serve(int listener, int port);
