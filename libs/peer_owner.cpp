#include "peer_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

const char *const TIME_WAIT = "06";

// An endpoint as the tables write it: the address as 8 (IPv4) or 32 (IPv6) hex
// digits, each group of 8 one 32-bit word of the address in the host's byte
// order, then ":" and the port in hex.
bool parse_table_endpoint(const std::string &text, peer_endpoint *end)
{
    size_t colon = text.find(':');
    if (colon != 8 && colon != 32)
        return false;
    uint32_t words[4] = {0, 0, 0, 0};
    size_t count = colon / 8;
    for (size_t i = 0; i < count; i++) {
        std::string group = text.substr(i * 8, 8);
        char *rest;
        unsigned long word = strtoul(group.c_str(), &rest, 16);
        if (*rest != '\0')
            return false;
        words[i] = (uint32_t)word;
    }
    std::string port = text.substr(colon + 1);
    char *rest;
    unsigned long number = strtoul(port.c_str(), &rest, 16);
    if (port.empty() || *rest != '\0' || number > 0xFFFF)
        return false;
    *end = peer_endpoint{};
    if (count == 1) {
        end->address.s6_addr[10] = 0xFF;
        end->address.s6_addr[11] = 0xFF;
        memcpy(&end->address.s6_addr[12], &words[0], 4);
    } else {
        memcpy(end->address.s6_addr, words, 16);
    }
    end->port = (int)number;
    return true;
}

bool same_endpoint(const peer_endpoint &a, const peer_endpoint &b)
{
    return a.port == b.port && memcmp(&a.address, &b.address, sizeof a.address) == 0;
}

// A socket address as an endpoint (IPv4 mapped into IPv6).
bool endpoint_of(const sockaddr_storage &address, peer_endpoint *end)
{
    *end = peer_endpoint{};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        end->address.s6_addr[10] = 0xFF;
        end->address.s6_addr[11] = 0xFF;
        memcpy(&end->address.s6_addr[12], &v4->sin_addr, 4);
        end->port = ntohs(v4->sin_port);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        end->address = v6->sin6_addr;
        end->port = ntohs(v6->sin6_port);
        return true;
    }
    return false;
}

// What the kernel's socket-diagnostics service says of one socket.
enum diag_answer { DIAG_OWNER, DIAG_NO_SUCH_SOCKET, DIAG_UNAVAILABLE };

// Asks the kernel (NETLINK_SOCK_DIAG) for the one TCP socket of the family
// whose local end is local and whose remote end is remote: a single lookup, where
// reading the tables costs a line per socket of the host for each connection.
diag_answer owner_by_diag(int family, const peer_endpoint &local, const peer_endpoint &remote,
                          long *owner)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = (uint8_t)family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    inet_diag_sockid &id = request.body.id;
    id.idiag_sport = htons((uint16_t)local.port);
    id.idiag_dport = htons((uint16_t)remote.port);
    if (family == AF_INET) { // the IPv4 address is the mapped address's last word
        memcpy(&id.idiag_src[0], &local.address.s6_addr[12], 4);
        memcpy(&id.idiag_dst[0], &remote.address.s6_addr[12], 4);
    } else {
        memcpy(id.idiag_src, local.address.s6_addr, 16);
        memcpy(id.idiag_dst, remote.address.s6_addr, 16);
    }
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    int link = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0)
        return DIAG_UNAVAILABLE;
    timeval patience{1, 0};
    setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char reply[8192];
    ssize_t length = -1;
    if (sendto(link, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel),
               sizeof kernel) == (ssize_t)sizeof request)
        while ((length = recv(link, reply, sizeof reply, 0)) < 0 && errno == EINTR) {
        }
    close(link);
    const auto *message = reinterpret_cast<const nlmsghdr *>(reply);
    if (length < 0 || !NLMSG_OK(message, (size_t)length))
        return DIAG_UNAVAILABLE;
    if (message->nlmsg_type == NLMSG_ERROR) {
        const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(message));
        return error->error == -ENOENT ? DIAG_NO_SUCH_SOCKET : DIAG_UNAVAILABLE;
    }
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return DIAG_UNAVAILABLE;
    const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(message));
    if (found->idiag_state == TCP_TIME_WAIT)
        return DIAG_NO_SUCH_SOCKET; // a closed socket's remains, which own nothing
    *owner = (long)found->idiag_uid;
    return DIAG_OWNER;
}

bool tables_only = false;

// The text of a socket table; false when it cannot be read (no descriptor left
// to open it with, say).
bool table_text(const char *path, std::string *text)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text->clear();
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) != 0) {
        if (n > 0)
            text->append(block, (size_t)n);
        else if (errno != EINTR)
            break;
    }
    close(fd);
    return n == 0;
}

} // namespace

long peer_owner_in_table(const std::string &table, const peer_endpoint &local,
                         const peer_endpoint &remote)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local_text, remote_text, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local_text >> remote_text >> state >> queues >> timer >>
              retransmits >> uid))
            continue;
        peer_endpoint row_local, row_remote;
        if (!parse_table_endpoint(local_text, &row_local) ||
            !parse_table_endpoint(remote_text, &row_remote))
            continue;
        if (!same_endpoint(row_local, local) || !same_endpoint(row_remote, remote))
            continue;
        if (state == TIME_WAIT)
            continue; // a closed socket's remains, which own nothing (shown as uid 0)
        char *rest;
        long owner = strtol(uid.c_str(), &rest, 10);
        if (*rest == '\0' && owner >= 0)
            return owner;
    }
    return -1;
}

long peer_owner_uid(int fd)
{
    sockaddr_storage ours{}, theirs{};
    socklen_t ours_size = sizeof ours, theirs_size = sizeof theirs;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&ours), &ours_size) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr *>(&theirs), &theirs_size) != 0)
        return -1;
    peer_endpoint here, there;
    if (!endpoint_of(ours, &here) || !endpoint_of(theirs, &there))
        return -1;
    // The peer's socket: its local end is our remote end, and the other way round.
    long owner = -1;
    switch (tables_only ? DIAG_UNAVAILABLE : owner_by_diag(ours.ss_family, there, here, &owner)) {
    case DIAG_OWNER:
        return owner;
    case DIAG_NO_SUCH_SOCKET:
        return -1;
    case DIAG_UNAVAILABLE: // a kernel without the service: its tables tell as much
        break;
    }
    std::string table;
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (!table_text(path, &table))
            continue;
        owner = peer_owner_in_table(table, there, here);
        if (owner >= 0)
            return owner;
    }
    return -1;
}

void peer_owner_tables_only(bool on)
{
    tables_only = on;
}

bool peer_refused(int fd, const char *server)
{
    long owner = peer_owner_uid(fd);
    if (owner == (long)getuid())
        return false;
    std::string told =
        std::string("Refused: ") + server + " serves only the user who started it\r\n";
    while (send(fd, told.data(), told.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
    fprintf(stderr, "Refused a connection to %s from %s\n", server,
            owner < 0 ? "a peer not found on this host" : "another user");
    return true;
}
