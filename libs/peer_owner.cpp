#include "peer_owner.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

std::string file_text(const char *path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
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
    // The peer's row: its local end is our remote end, and the other way round.
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        long owner = peer_owner_in_table(file_text(path), there, here);
        if (owner >= 0)
            return owner;
    }
    return -1;
}
