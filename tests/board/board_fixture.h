// A whole board without its pseudo-terminal: the test plays the host, feeding
// bytes in and reading what the board put on the line, on a clock of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "board.h"
#include "event_loop.h"
#include "faults.h"
#include "request_log.h"
#include "serial_line.h"

struct reply_frame {
    uint32_t seq, pid;
    std::string body;
    bool checksum_ok;
};

// What the host saw: the bytes of each stream and the frames of stream 1.
struct host_view {
    std::map<int, std::string> streams;
    std::vector<reply_frame> frames;
    std::string raw;
};

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void advance(uint64_t ms);
    // The host's bytes for one request: streambreak, selection, frame.
    static std::string request_bytes(char letter, uint32_t seq, uint32_t pid, const std::string &body);
    // Sends a request (H for pid >= 0, S with -pid otherwise) and returns what the
    // line carried afterwards.
    host_view send(const std::string &body, int pid = 0);
    // send, expecting exactly one reply frame: its body.
    std::string ask(const std::string &body, int pid = 0);
    // A board-kernel command line as the host forwards it; the stream-0 answer.
    std::string shell(const std::string &line);
    host_view take();
    std::vector<std::string> log_lines();

    uint32_t seq = 0;
    int host_stream = -1;
    bool selected_stream_1 = false;
};


inline uint64_t fake_now = 100000;

inline void BoardTest::SetUp()
{
    loop_reset();
    loop_set_clock([] { return fake_now; });
    faults_clear();
    line_set_speed_reader(nullptr);
    line_set_pacing(false);
    line_set_bytewise(0);
    line_open(-1);
    ASSERT_EQ(board_start(board_settings()), "");
    reqlog_clear();
}

inline void BoardTest::TearDown()
{
    line_close();
    loop_reset();
    loop_set_clock(nullptr);
}

inline void BoardTest::advance(uint64_t ms)
{
    fake_now += ms;
    loop_run_due();
}

inline std::string hex_text(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%X", (unsigned)value);
    return text;
}

// Words as the requests and replies write them, eight digits each.
inline std::string words(std::initializer_list<uint32_t> values)
{
    std::string text;
    for (uint32_t v : values) {
        char word[16];
        snprintf(word, sizeof word, "%08X", (unsigned)v);
        text += word;
    }
    return text;
}

// The body of a "j" request that calls function with the argument words.
inline std::string call_body(uint32_t function, std::initializer_list<uint32_t> args)
{
    return "j" + hex_text(function) + "," + hex_text(4 * (uint32_t)args.size()) + ":" + words(args);
}

inline std::string BoardTest::request_bytes(char letter, uint32_t seq, uint32_t pid, const std::string &body)
{
    std::string inner = std::string(1, letter) + hex_text(seq) + "," + hex_text(pid) + ":" + body;
    unsigned sum = 0;
    for (unsigned char c : inner)
        sum += c;
    char checksum[4];
    snprintf(checksum, sizeof checksum, "%02X", sum & 0xFF);
    return "\xFE\x01\xFE\x01$" + inner + "#" + checksum;
}

// The host's own reading of the line, written apart from the board's code.
// stream: the host's demultiplexer state, kept from one piece of the line to the next.
inline host_view demux(const std::string &wire, int *stream_state)
{
    host_view view;
    view.raw = wire;
    int &stream = *stream_state;
    for (size_t i = 0; i < wire.size(); i++) {
        unsigned char c = (unsigned char)wire[i];
        if (c == 0xFE && i + 1 < wire.size()) {
            unsigned char next = (unsigned char)wire[++i];
            if (next < 32)
                stream = next;
            else if (next == 0xFE)
                view.streams[stream] += (char)0xFE;
            continue;
        }
        view.streams[stream] += (char)c;
    }
    const std::string &packets = view.streams[1];
    for (size_t at = packets.find("$R"); at != std::string::npos; at = packets.find("$R", at + 1)) {
        size_t hash = packets.find('#', at);
        if (hash == std::string::npos || hash + 3 > packets.size())
            break;
        std::string inner = packets.substr(at + 1, hash - at - 1);
        unsigned sum = 0;
        for (unsigned char c : inner)
            sum += c;
        reply_frame f;
        f.checksum_ok = strtoul(packets.substr(hash + 1, 2).c_str(), nullptr, 16) == (sum & 0xFF);
        size_t comma = inner.find(','), colon = inner.find(':');
        f.seq = (uint32_t)strtoul(inner.substr(1, comma - 1).c_str(), nullptr, 16);
        f.pid = (uint32_t)strtoul(inner.substr(comma + 1, colon - comma - 1).c_str(), nullptr, 16);
        f.body = inner.substr(colon + 1);
        view.frames.push_back(f);
    }
    return view;
}

inline host_view BoardTest::take()
{
    return demux(line_take_output(), &host_stream);
}

inline host_view BoardTest::send(const std::string &body, int pid)
{
    seq = (seq + 2) & 0xFFFF;
    if (pid >= 0)
        board_receive(request_bytes('H', seq, (uint32_t)pid, body));
    else
        board_receive(request_bytes('S', seq, (uint32_t)-pid, body));
    return take();
}

inline std::string BoardTest::ask(const std::string &body, int pid)
{
    host_view view = send(body, pid);
    EXPECT_EQ(view.frames.size(), 1u) << body;
    if (view.frames.empty())
        return "<no reply>";
    EXPECT_EQ(view.frames[0].seq, seq) << body;
    EXPECT_TRUE(view.frames[0].checksum_ok) << body;
    return view.frames[0].body;
}

inline std::string BoardTest::shell(const std::string &line)
{
    board_receive("\xFE" + std::string(1, '\0') + "\x01\x0Bvek " + line + "\r");
    return take().streams[0];
}

inline std::vector<std::string> BoardTest::log_lines()
{
    std::vector<std::string> lines;
    std::istringstream text(reqlog_text());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line.substr(line.find(' ') + 1)); // without the time
    return lines;
}
