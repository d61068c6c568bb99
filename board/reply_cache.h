// The board's memory of its last reply. The host has one request in flight and
// resends it until its reply arrives, and a reply can be lost on the line: the
// last request seen, when it comes again (same header letter, seq, pid and body),
// is answered from here and not executed twice. Only the last request counts, so
// a host that starts afresh and numbers its requests from 2 again is never
// answered from an earlier host's session.
//
// A request answered "W" is completed later, when the host has usually moved on:
// its final reply replaces the "W" only while no newer request has come.
#pragma once

#include <string>

#include "frame_codec.h"

void cache_clear();
// The reply to the request just received: it becomes the one remembered.
void cache_store(const frame_request &request, const std::string &reply);
// The final reply of a request answered "W" before: remembered when that request
// is still the last one received.
void cache_complete(const frame_request &request, const std::string &reply);
// The reply given to this request when it is the last one received, or null.
const std::string *cache_find(const frame_request &request);
