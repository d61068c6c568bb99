#include "reply_cache.h"

#include <deque>

struct cache_entry {
    frame_request request;
    std::string reply;
};

static std::deque<cache_entry> entries; // oldest first

static bool same_request(const frame_request &a, const frame_request &b)
{
    return a.letter == b.letter && a.seq == b.seq && a.pid == b.pid && a.body == b.body;
}

void cache_clear()
{
    entries.clear();
}

void cache_store(const frame_request &request, const std::string &reply)
{
    for (cache_entry &entry : entries) {
        if (same_request(entry.request, request)) {
            entry.reply = reply;
            return;
        }
    }
    if (entries.size() == CACHE_CAPACITY)
        entries.pop_front();
    entries.push_back({request, reply});
}

const std::string *cache_find(const frame_request &request)
{
    for (const cache_entry &entry : entries)
        if (same_request(entry.request, request))
            return &entry.reply;
    return nullptr;
}
