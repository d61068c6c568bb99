// The board's memory of its recent replies. The host resends a request until its
// reply arrives, and a reply can be lost on the line: a request seen again (same
// header letter, seq, pid and body) is answered from here and not executed twice.
// The cache holds the CACHE_CAPACITY most recent requests; storing a request that
// is already held replaces its reply (a "W" answer by the final one).
#pragma once

#include <string>

#include "frame_codec.h"

constexpr size_t CACHE_CAPACITY = 16;

void cache_clear();
void cache_store(const frame_request &request, const std::string &reply);
// The reply given to this request, or null.
const std::string *cache_find(const frame_request &request);
