// The packet layer on a test bench: frames the queue sends are captured instead
// of going to a port, the clock is the test's, and the console is a captured
// stream whose text the test reads back. Each test starts with an empty, open queue
// whose next sequence number is 2.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../libs/io_test_support.h"
#include "board_mem.h"
#include "iob_wn.h"
#include "rpc.h"

struct PacketBench : testing::Test {
    static inline std::vector<std::string> sent;
    static inline uint32_t now = 0;
    static inline int prompts = 0;
    static inline int board_command_ends = 0;
    static inline bool busy = false; // a host operation runs: the prompt brings it to its end

    CapturedStream console;

    static void capture(const std::string &frame) { sent.push_back(frame); }
    static uint32_t clock() { return now; }
    static void prompt()
    {
        prompts++;
        busy = false;
    }
    static bool operation_busy() { return busy; }
    static void leave_board_command() { board_command_ends++; }

    void SetUp() override
    {
        sent.clear();
        now = 0;
        prompts = board_command_ends = 0;
        busy = false;
        rpc_attach_terminal(&console.stream, prompt, leave_board_command, operation_busy);
        rpc_attach_reset(board_after_reset);
        rpc_set_transmitter(capture);
        rpc_set_clock(clock);
        gdb_transmit_debug = gdb_receive_debug = gdb_inhibit = 0;
        rpc_unblock();
        gdb_reset(0); // empty queue and parking, numbering from 0
        rpc_unblock();
        feed("$#00"); // ends any frame left half assembled
        console_text();
        sent.clear();
    }

    void TearDown() override
    {
        gdb_reset(0);
        rpc_attach_terminal(nullptr, nullptr, nullptr);
        rpc_attach_reset(nullptr);
        rpc_set_transmitter(nullptr);
        rpc_set_clock(nullptr);
    }

    // Runs checks in a fresh copy of the test program, for what is made once per
    // run (the scratch heap). Failures show as the copy's error output.
    template <typename Checks> static void in_fresh_process(Checks checks)
    {
            EXPECT_EXIT(
            {
                dup2(2, 1);
                checks();
                exit(testing::Test::HasFailure() ? 1 : 0);
            },
            testing::ExitedWithCode(0), "");
        }

    // A fresh bench inside one test, for tables of cases.
    void fresh()
    {
        TearDown();
        SetUp();
    }

    // What the layer wrote on the console since the last call.
    std::string console_text() { return console.all(); }

    static void feed(const std::string &bytes) { gdb_receive(bytes.data(), (int)bytes.size()); }

    static std::string checksummed(const std::string &inner)
    {
        char digits[3];
        snprintf(digits, sizeof digits, "%02X", gdb_checksum(inner.c_str()));
        return "$" + inner + "#" + digits;
    }
    // A board frame "$R<seq>,<pid>:<body>#xx".
    static std::string frame(unsigned seq, const std::string &body, unsigned pid = 0)
    {
        char head[32];
        snprintf(head, sizeof head, "R%X,%X:", seq, pid);
        return checksummed(head + body);
    }
    static void reply(unsigned seq, const std::string &body) { feed(frame(seq, body)); }
    // Answers whatever is in flight with body.
    static void answer_head(const std::string &body) { reply(rpc_queue_first()->seq, body); }

    // Plays the board: answers the request in flight with each reply in turn,
    // giving the steps queued behind it their turn; the requests answered.
    static std::vector<std::string> answer(const std::vector<std::string> &replies)
    {
        std::vector<std::string> asked;
        for (const std::string &r : replies) {
            if (rpc_queue_first() == nullptr || !rpc_queue_first()->has_text) {
                ADD_FAILURE() << "nothing asked for the reply " << r;
                break;
            }
            asked.push_back(rpc_queue_first()->text);
            answer_head(r);
            idle_at(now);
        }
        return asked;
    }

    // The bodies queued, from the head: text requests as their text, steps as
    // "step <count>".
    static std::vector<std::string> queued()
    {
        std::vector<std::string> out;
        for (const rpc_request *r = rpc_queue_first(); r; r = r->next)
            out.push_back(r->has_text ? r->text : "step " + std::to_string(r->cont->count));
        return out;
    }

    // Advances the clock and gives the queue an idle pass.
    static int idle_at(uint32_t ms)
    {
        now = ms;
        return gdb_send_head();
    }
};
