#include "frame_walk.h"

#include <cstring>

#include "board_mem.h"
#include "radix.h"
#include "rpc.h"

namespace {

// What a pc step's "before" holds for the first frame, whose pc "wpc" gives.
constexpr intptr_t FIRST_FRAME = -1;

// The words of the walk's continuations: the reply, then the owner and its
// context, the process, the frames whole so far and what the step before read:
// for the pc step, the frame pointer of the frame before (FIRST_FRAME for the
// first frame); for the frame pointer step, the frame's pc.
struct walk_words {
    const char *reply;
    const frame_walk_owner *owner;
    intptr_t context;
    int n;
    int depth;
    intptr_t before;

    explicit walk_words(const intptr_t *args)
        : reply((const char *)args[0]), owner((const frame_walk_owner *)args[1]),
          context(args[2]), n((int)args[3]), depth((int)args[4]), before(args[5])
    {
    }
    static continuation *make(continuation_fn step, const frame_walk_owner *owner,
                              intptr_t context, int n, int depth, intptr_t before)
    {
        return make_continuation(step, 6, 0, owner, context, n, depth, before);
    }
    // The next step of this walk.
    continuation *next(continuation_fn step, int next_depth, intptr_t read) const
    {
        return make(step, owner, context, n, next_depth, read);
    }
    void end(frame_walk_end why, const char *refused) const
    {
        if (owner->ended)
            owner->ended(context, why, refused);
    }
};

void walk_got_fp(const intptr_t *args);

// A word of the walk: the answer to "wpc" or "wfp", or a word of board memory.
bool walk_word(const char *reply, bool from_memory, uint32_t *word)
{
    return from_memory ? board_read_value(reply, 4, word) : frame_walk_word(reply, word);
}

// A frame's pc: the first from "wpc", every other the return address at the
// frame pointer before it + 4. Its frame pointer is asked for next: "wfp", or
// the word at that frame pointer.
void walk_got_pc(const intptr_t *args)
{
    walk_words w(args);
    bool first = w.before == FIRST_FRAME;
    uint32_t pc;
    if (!walk_word(w.reply, !first, &pc)) {
        w.end(FRAME_WALK_REFUSED, w.reply);
        return;
    }
    if (w.owner->pc && !w.owner->pc(w.context, pc))
        return;
    continuation *next = w.next(walk_got_fp, w.depth, pc);
    if (first)
        rpc_enqueue(-w.n, "wfp", next, 0);
    else
        board_read_memory(w.owner->caller_fp_for_process ? -w.n : 0, (uint32_t)w.before, 4, next);
}

// A frame's frame pointer, its pc already read: the frame is whole. Unless the
// chain or the walk ends there, the return address of its caller is read next.
void walk_got_fp(const intptr_t *args)
{
    walk_words w(args);
    auto pc = (uint32_t)w.before;
    uint32_t fp;
    if (!walk_word(w.reply, w.depth > 0, &fp)) {
        w.end(FRAME_WALK_REFUSED, w.reply);
        return;
    }
    if (w.owner->frame && !w.owner->frame(w.context, fp, pc))
        return;
    if (fp == 0)
        w.end(FRAME_WALK_CHAIN_END, nullptr);
    else if (w.depth > FRAME_WALK_DEPTH_LIMIT)
        w.end(FRAME_WALK_TOO_DEEP, nullptr);
    else
        board_read_memory(0, fp + 4, 4, w.next(walk_got_pc, w.depth + 1, (intptr_t)fp));
}

} // namespace

void frame_walk_start(int n, const frame_walk_owner *owner, intptr_t context)
{
    rpc_enqueue(-n, "wpc", walk_words::make(walk_got_pc, owner, context, n, 0, FIRST_FRAME), 0);
}

bool frame_walk_word(const char *reply, uint32_t *word)
{
    if (reply[0] == 'E' && strlen(reply) != 8)
        return false;
    *word = (uint32_t)parse_hex(reply);
    return true;
}
