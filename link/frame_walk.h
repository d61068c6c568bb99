// A walk along a board process's stack frames, for "where" and for the loader,
// which ends the processes that run a program's code before it goes.
//
// "wpc" and "wfp" give the first frame's program counter and frame pointer.
// From there the frames form a chain: the word at a frame pointer is the
// caller's frame pointer, the word after it the return address, which is the
// caller's program counter; both are read with "m" (board_mem.h), the return
// address first. The walk tells its owner of each program counter as soon as it
// has it and of each frame once its frame pointer follows, and ends after a frame
// whose frame pointer is 0, after the frame at depth FRAME_WALK_DEPTH_LIMIT + 1
// (the first frame is depth 0), or at a reply that gives no word; the owner may
// stop it at any of its hooks. The walk keeps no state: where it is travels in
// the words of its continuations, with the owner's context word.
//
// Everything runs on the main thread; nothing waits for the board.
#pragma once

#include <cstdint>

constexpr int FRAME_WALK_DEPTH_LIMIT = 20;

enum frame_walk_end {
    FRAME_WALK_REFUSED,   // a reply gave no word: the board's error, or a read it refused
    FRAME_WALK_CHAIN_END, // a frame's frame pointer is 0: its caller is none
    FRAME_WALK_TOO_DEEP,  // the frame at depth FRAME_WALK_DEPTH_LIMIT + 1 was the last
};

// What the walk tells its owner, each with the context word the owner gave.
struct frame_walk_owner {
    // The process number the caller's frame pointer is read for: the process's
    // own (-n) when set, the host's (0) when not; the return address is always
    // read for the host's.
    bool caller_fp_for_process;
    // A frame's program counter, before its frame pointer is asked for: false
    // stops the walk there, and ended is not called. May be null (go on).
    bool (*pc)(intptr_t context, uint32_t pc);
    // A frame whole: false stops the walk there, and ended is not called. May be
    // null (go on).
    bool (*frame)(intptr_t context, uint32_t fp, uint32_t pc);
    // The walk's own end; reply is the one that gave no word (FRAME_WALK_REFUSED),
    // else null. May be null.
    void (*ended)(intptr_t context, frame_walk_end why, const char *reply);
};

// Walks the frames of board process n (its requests go out for -n), telling the
// owner, which must outlive the walk.
void frame_walk_start(int n, const frame_walk_owner *owner, intptr_t context);
// The word that a reply to "wpc" or "wfp" gives: its hexadecimal text, read as
// the radix module's parse_hex reads it. False for the board's error, a reply
// that begins with "E" and is not eight characters long (eight are a word).
bool frame_walk_word(const char *reply, uint32_t *word);
