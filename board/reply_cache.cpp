/*
 * Remembers at most one request and its reply in a single optional. Storing replaces that entry,
 * while completing or finding act only when the given request matches it in all four compared
 * fields.
 */
#include "reply_cache.h"

#include <optional>

struct cache_entry {
    frame_request request;
    std::string reply;
};

static std::optional<cache_entry> last;

static bool same_request(const frame_request &a, const frame_request &b)
{
    return a.letter == b.letter && a.seq == b.seq && a.pid == b.pid && a.body == b.body;
}

static bool is_last(const frame_request &request)
{
    return last && same_request(last->request, request);
}

void cache_clear()
{
    last.reset();
}

void cache_store(const frame_request &request, const std::string &reply)
{
    last = cache_entry{request, reply};
}

void cache_complete(const frame_request &request, const std::string &reply)
{
    // A newer request has replaced the entry, so this late reply is dropped.
    if (is_last(request))
        last->reply = reply;
}

const std::string *cache_find(const frame_request &request)
{
    return is_last(request) ? &last->reply : nullptr;
}
