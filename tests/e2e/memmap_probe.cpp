// memmap_probe: the memory-map operations of the loader against a running board,
// over its serial line, with what they found printed; for the end-to-end tests.
//
//   memmap_probe PORT name NAME [TYPE]        the program blocks named NAME
//   memmap_probe PORT free DEVICE SIZE        free blocks of a device
//   memmap_probe PORT ranges PROGRAM START:SIZE...
//       the blocks touching the ranges, then the conflict question for PROGRAM;
//       conflicts accepted are unloaded by name, as a load does
//   memmap_probe PORT download NAME KIND:START:SIZE...
//       downloads load blocks of those kinds (1 to 4; the bytes of Program and
//       Global Initializers are (i * 7 + 3) mod 256) under the name
//
// Numbers are hexadecimal. Each walk prints its list as the conflict table, the
// question "answer N", a download its progress lines; a stopped operation prints
// "stopped". Exit status 0 once the operation has ended, 1 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board_link.h"
#include "download.h"
#include "iob_wn.h"
#include "memblock.h"
#include "rpc.h"
#include "vek_streams.h"

namespace {

io_stream *console;
bool finished = false;
mem_block_list found, conflicts;
load_block_list blocks;
std::string program;
const char *const kind_names[] = {"", "Program", "Initialized Global Data",
                                  "Uninitialized Global Data", "Global Initializers"};

uint32_t hex(const char *word)
{
    return (uint32_t)strtoul(word, nullptr, 16);
}

// The prompt comes back only when an operation stopped.
void stopped()
{
    io_puts(console, "stopped\n");
    io_flush(console);
    finished = true;
}

void finish(const intptr_t *)
{
    finished = true;
}

void print_found(const intptr_t *)
{
    mem_block_list_print(console, found);
    finished = true;
}

void confirm(const intptr_t *)
{
    mem_block_list_print(console, found);
    int answer = download_confirm_conflicts(console, program.c_str(), found, &conflicts);
    io_printf(console, "answer %d\n", answer);
    io_flush(console);
    if (answer == 1)
        mem_block_unload_by_names(conflicts, MB_ANY, make_continuation(finish, 0));
    else
        finished = true;
}

void open_link(const char *port_path)
{
    io_stream *port = io_serial_open(port_path);
    if (port == nullptr) {
        fprintf(stderr, "cannot open %s\n", port_path);
        exit(1);
    }
    console = io_console_stream();
    board_link_terminal terminal;
    terminal.console = console;
    terminal.show_prompt = stopped;
    board_link_start(port_path, port, terminal);
    rpc_unblock();
}

// The terminal loop of vek without its keys: the board's replies carry the
// operation on until it ends.
void run()
{
    int timeout = 0;
    while (!finished) {
        int which;
        io_stream *object;
        int byte = streams_wait_for_input(&which, timeout, &object);
        if (byte >= 0) {
            if (object != console)
                route_input_char(which, byte);
            timeout = 0;
        } else {
            streams_flush_current();
            timeout = gdb_send_head() ? 10 : -1;
        }
    }
}

bool start(int count, char **words)
{
    std::string what = count > 0 ? words[0] : "";
    if (what == "name" && (count == 2 || count == 3)) {
        int32_t type = count == 3 ? (int32_t)hex(words[2]) : MB_ANY;
        mem_block_query_by_name(words[1], type, MB_ANY, &found, make_continuation(print_found, 0));
    } else if (what == "free" && count == 3) {
        mem_block_query_free((int32_t)hex(words[1]), hex(words[2]), &found,
                             make_continuation(print_found, 0));
    } else if (what == "ranges" && count >= 2) {
        program = words[1];
        for (int i = 2; i < count; i++) {
            const char *colon = strchr(words[i], ':');
            if (colon == nullptr)
                return false;
            blocks.push_back({hex(words[i]), hex(colon + 1), "", 0, {}});
        }
        mem_block_query_ranges(blocks, &found, make_continuation(confirm, 0));
    } else if (what == "download" && count >= 2) {
        for (int i = 2; i < count; i++) {
            uint32_t kind, start, size;
            if (sscanf(words[i], "%x:%x:%x", &kind, &start, &size) != 3 || kind < BLOCK_PROGRAM ||
                kind > BLOCK_INITIALIZERS)
                return false;
            std::vector<unsigned char> bytes;
            if (kind == BLOCK_PROGRAM || kind == BLOCK_INITIALIZERS)
                for (uint32_t n = 0; n < size; n++)
                    bytes.push_back((unsigned char)(n * 7 + 3));
            blocks.push_back({start, size, kind_names[kind], (int)kind, bytes});
        }
        load_blocks_download(console, words[1], blocks, make_continuation(finish, 0));
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: memmap_probe PORT name|free|ranges ...\n");
        return 1;
    }
    open_link(argv[1]);
    if (!start(argc - 2, argv + 2)) {
        fprintf(stderr, "memmap_probe: bad words\n");
        return 1;
    }
    run();
    return 0;
}
