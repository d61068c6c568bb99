// Who is at the other end of a TCP connection on this host.
//
// vek's window servers and the port registry listen on the loopback interface, so
// any local user could connect, read the board's traffic or give commands. A
// server asks here whether the peer's socket belongs to the user it runs as. The
// peer's socket is the one whose local address is our connection's remote end
// and whose remote address is our local end. The kernel's socket-diagnostics
// service (NETLINK_SOCK_DIAG) looks that one socket up and gives its owner, so a
// server taking hundreds of connections at once pays little for each; where the
// service is missing, the socket tables (/proc/net/tcp, /proc/net/tcp6), which
// list every socket of the host with its ends and owner, are read instead. A
// peer not found (another host, already gone, or only a closed socket's remains)
// is nobody's, and so is one whose owner cannot be looked up: with no
// descriptor left for the service's socket or the tables, the peer is refused.
#pragma once

#include <netinet/in.h>

#include <string>

// One end of a connection: an IPv6 address (IPv4 as ::ffff:a.b.c.d) and a port.
struct peer_endpoint {
    in6_addr address{};
    int port = 0;
};

// The owner (uid) of the socket in a socket table's text whose local end is local
// and whose remote end is remote; -1 when no row matches.
long peer_owner_in_table(const std::string &table, const peer_endpoint &local,
                         const peer_endpoint &remote);
// The owner of the peer socket of connected socket fd; -1 when it is not found.
long peer_owner_uid(int fd);
// Whether the owner is looked up in the tables alone, as on a kernel without the
// diagnostics service: for the tests of that way.
void peer_owner_tables_only(bool on);

// A server on this host serves only its own user: when the peer of connected
// socket fd belongs to another user (or cannot be found), tells the peer
// "Refused: <server> serves only the user who started it\r\n", says "Refused a
// connection to <server> from another user\n" (or "from a peer not found on this
// host") on standard error and gives true; the caller then closes the socket.
bool peer_refused(int fd, const char *server);
