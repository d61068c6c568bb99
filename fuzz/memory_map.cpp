// The memory-map walk's replies: each line of the input (after one byte that
// picks the operation) is the board's answer to the request now in flight, sent
// back as a correct frame. The operations: a walk by name, a walk for free
// blocks, a walk over the ranges of a program's blocks, an unload by names and a
// download. Whatever a walk found is then sorted into conflicts, printed and
// unloaded, one reply line per "U:".
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "memblock.h"
#include "rpc.h"

namespace {

uint32_t now = 0x1000;
uint32_t fuzz_clock() { return now; }
long in_flight = -1; // seq of the request last sent

void capture(const std::string &frame)
{
    unsigned long seq;
    if (sscanf(frame.c_str(), "$%*c%lx", &seq) == 1)
        in_flight = (long)seq;
}

bool finished;
void done(const intptr_t *) { finished = true; }

// Answers the requests with the input's lines until either runs out.
void answer(fuzz_reader *input)
{
    while (!input->done()) {
        if (in_flight < 0) {
            now += 5000; // a request queued behind others goes out as a resend
            gdb_send_head();
            if (in_flight < 0)
                return;
        }
        char header[32];
        snprintf(header, sizeof header, "R%lX,0:", (unsigned long)in_flight);
        in_flight = -1;
        std::string body = header + input->line();
        char end[4];
        snprintf(end, sizeof end, "#%02X", gdb_checksum(body.c_str()));
        std::string frame = "$" + body + end;
        gdb_receive(frame.data(), (int)frame.size());
    }
}

load_block_list program_blocks()
{
    load_block_list blocks;
    blocks.push_back({0x400, 0x100, "Program", BLOCK_PROGRAM, std::vector<unsigned char>(0x100, 7)});
    blocks.push_back({0x500, 0x20, "Initialized Global Data", BLOCK_DATA, {}});
    blocks.push_back({0x520, 0x40, "Global Initializers", BLOCK_INITIALIZERS,
                      std::vector<unsigned char>(0x40, 9)});
    return blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        rpc_attach_terminal(fuzz_null_stream(), nullptr, nullptr);
        rpc_set_transmitter(capture);
        rpc_set_clock(fuzz_clock);
        return true;
    }();
    (void)ready;
    fuzz_reader input{data, size};
    uint8_t operation = input.byte();
    now = 0x1000;
    in_flight = -1;
    finished = false;
    gdb_reset(0);
    rpc_unblock();

    static mem_block_list found, conflicts, names;
    static load_block_list blocks;
    mem_block_list_free(&found);
    mem_block_list_free(&conflicts);
    blocks = program_blocks();
    switch (operation % 5) {
    case 0:
        mem_block_query_by_name("prog", operation & 8 ? MB_EXECUTABLE : MB_ANY,
                                operation & 16 ? MB_DEV_EEPROM : MB_ANY, &found,
                                make_continuation(done, 1, 0));
        break;
    case 1:
        mem_block_query_free(MB_DEV_EEPROM, 0x200, &found, make_continuation(done, 1, 0));
        break;
    case 2:
        mem_block_query_ranges(blocks, &found, make_continuation(done, 1, 0));
        break;
    case 3: {
        mem_block_list_free(&names);
        mem_block one, two;
        one.name = "prog";
        two.name = "stacks";
        mem_block_list_add(&names, one);
        two.start = 1;
        mem_block_list_add(&names, two);
        mem_block_unload_by_names(names, MB_DEV_RAM, make_continuation(done, 1, 0));
        break;
    }
    case 4:
        load_blocks_download(fuzz_null_stream(), "prog", blocks, make_continuation(done, 1, 0));
        break;
    }
    answer(&input);
    if (finished && operation % 5 <= 2) {
        mem_block_list_print(fuzz_null_stream(), found);
        mem_block_list_conflicts("prog", found, &conflicts);
        finished = false;
        mem_block_list_unload(conflicts, make_continuation(done, 1, 0));
        answer(&input);
    }
    gdb_reset(0);
    return 0;
}
