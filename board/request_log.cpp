/*
 * Keeps the request log as a vector of formatted lines. Each reqlog_ entry point fills in the
 * letter, seq, pid and status its kind needs and goes through add, which stamps the time relative
 * to the epoch.
 */
#include "request_log.h"

#include <vector>

#include "board_text.h"
#include "event_loop.h"
#include "strings.h"

static std::vector<std::string> entries;
// Zero until reqlog_set_epoch is called, so times until then are raw loop_now values.
static uint64_t epoch = 0;

// Enough for every test; a board left running for days keeps its latest entries.
constexpr size_t LOG_LIMIT = 100000;

static void add(const std::string &letter, const std::string &seq, const std::string &pid,
                const std::string &status, const std::string &text)
{
    // At the limit the oldest tenth goes at once (10000 of 100000 entries), so trimming happens
    // once per 10000 additions rather than on every one.
    if (entries.size() == LOG_LIMIT)
        entries.erase(entries.begin(), entries.begin() + LOG_LIMIT / 10);
    entries.push_back(std::to_string(loop_now() - epoch) + " " + letter + " " + seq + " " + pid +
                      " " + status + " " + string_shown(text));
}

void reqlog_set_epoch(uint64_t ms)
{
    epoch = ms;
}

void reqlog_request(const frame_request &request, const std::string &status)
{
    add(std::string(1, request.letter), hex_word(request.seq), hex_word(request.pid), status,
        request.body);
}

void reqlog_rejected(const std::string &reason, const std::string &bytes)
{
    add("?", "-", "-", "bad-" + reason, bytes);
}

void reqlog_stream(int stream, const std::string &status, const std::string &bytes)
{
    add(std::to_string(stream), "-", "-", status, bytes);
}

std::string reqlog_text()
{
    std::string text;
    for (const std::string &entry : entries)
        text += entry + "\n";
    return text;
}

void reqlog_clear()
{
    entries.clear();
}
