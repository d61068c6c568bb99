#include "sockreg_protocol.h"

#include <cstdlib>
#include <cstring>
#include <string>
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
    long port = strtol(word.c_str(), nullptr, 10); // saturates, never overflows
    if (port < 1)
        return 0;
    return port > 65535 ? -1 : (int)port;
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
    int port = sockreg_port_wanted(port_word);
    if (port < 0 || name.empty()) // an empty name would match only the empty pattern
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
