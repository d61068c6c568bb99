#include "sockreg_protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "growbuf.h"
#include "nst.h"
#include "xmem.h"

static const char *const blanks = " \t\n\v\f\r";

sockreg_request sockreg_split(const char *line)
{
    sockreg_request request;
    std::string *words[] = {&request.command, &request.name, &request.port};
    const char *cursor = line;
    for (std::string *word : words) {
        cursor += strspn(cursor, blanks);
        size_t length = strcspn(cursor, blanks);
        word->assign(cursor, length);
        cursor += length;
    }
    return request;
}

int sockreg_port_wanted(const std::string &word)
{
    if (word.empty())
        return 0;
    char *end;
    errno = 0;
    long port = strtol(word.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || port < 0 || port > 65535)
        return -1;
    return (int)port;
}

// Whether binding the port on every address of the host in one family finds it
// in use, as a socket listening on it makes it. The probe only binds: a listener
// never sees it (a connection would be a client to it).
static bool port_taken_in(int family, int port)
{
    int probe = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false; // no such family here: nothing can listen through it
    int on = 1;
    // A connection that waits out its close holds the port but listens on nothing.
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons((uint16_t)port);
        v6->sin6_addr = in6addr_any;
        length = sizeof *v6;
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons((uint16_t)port);
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof *v4;
    }
    bool taken = bind(probe, reinterpret_cast<sockaddr *>(&address), length) != 0 &&
                 errno == EADDRINUSE;
    close(probe);
    return taken;
}

// IPv4, and IPv6 when the host has it.
static bool port_taken(int port)
{
    return port_taken_in(AF_INET, port) || port_taken_in(AF_INET6, port);
}

// The next automatic port that nothing on the host listens on; -1 when none is
// left. The ports passed over are used up.
static int next_free_port()
{
    int port;
    while ((port = nst_next_port()) > 0 && port_taken(port)) {
    }
    return port;
}

// The entries that match a pattern, in name order; false when the table cannot be
// searched.
static bool matching(const std::string &pattern, std::vector<nst_entry *> *found)
{
    growbuf list;
    if (growbuf_init(&list) != 0)
        return false;
    bool searched = nst_find(pattern.c_str(), &list) == 0;
    for (size_t i = 0; searched && i < growbuf_ptr_count(&list); i++)
        found->push_back(static_cast<nst_entry *>(growbuf_ptr_at(&list, i)));
    growbuf_free(&list);
    return searched;
}

static std::string entry_line(const nst_entry *entry)
{
    return std::to_string(entry->port) + " " + entry->name + "\n";
}

static std::string answer_find(const std::string &pattern)
{
    std::vector<nst_entry *> found;
    if (!matching(pattern, &found))
        return "failed\n";
    std::string answer;
    for (nst_entry *entry : found) {
        VEK_ASSERT(entry->name != nullptr);
        answer += entry_line(entry);
    }
    return answer + "end\n";
}

// The entry registered under exactly this name, or null.
static nst_entry *entry_named(const std::string &name)
{
    std::vector<nst_entry *> found;
    if (matching(name, &found)) // the name as a pattern matches itself, maybe more
        for (nst_entry *entry : found)
            if (name == entry->name)
                return entry;
    return nullptr;
}

static std::string answer_assign(const std::string &name, const std::string &port_word)
{
    if (name.empty()) // it would match only the empty pattern
        return "failed\n";
    int port = sockreg_port_wanted(port_word);
    if (port < 0)
        return "Illegal port " + port_word + "\nfailed\n";
    if (port == 0 && (port = next_free_port()) < 0)
        return "failed\n";
    nst_entry *replaced = entry_named(name);
    nst_entry *entry = nst_entry_new(name.c_str());
    if (entry == nullptr)
        return "failed\n";
    if (nst_add(entry, port) != 0) {
        nst_entry_free(entry);
        return "failed\n";
    }
    if (replaced != nullptr)
        nst_entry_free(replaced); // the table no longer holds it
    return entry_line(entry) + "end\n";
}

static std::string answer_delete(const std::string &pattern)
{
    std::vector<nst_entry *> found;
    if (!matching(pattern, &found))
        return "failed\n";
    for (nst_entry *entry : found) {
        nst_remove(entry->name);
        nst_entry_free(entry);
    }
    return "end\n";
}

std::string sockreg_answer(const std::string &line, bool *die)
{
    *die = false;
    if (line.find('\0') != std::string::npos)
        return "failed\n"; // read as text, it would be another request
    sockreg_request request = sockreg_split(line.c_str());
    if (request.command == "find")
        return answer_find(request.name);
    if (request.command == "assign")
        return answer_assign(request.name, request.port);
    if (request.command == "delete")
        return answer_delete(request.name);
    if (request.command == "die") {
        *die = true;
        return "";
    }
    return "Illegal command " + request.command + "\nfailed\n";
}
