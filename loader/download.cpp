/*
 * Runs the unload command as a chain of board requests and holds helpers the load commands share.
 * download_operation_begin stamps each command's record, derived from download_operation, with a
 * new number, and download_next puts that number into every continuation. Each step first checks
 * download_current, so replies meant for a command that a newer one has replaced are dropped.
 * Unload asks for the Executable blocks, then the ROM backups, and reports the count. It then ends
 * the processes in them, forgets their programs' symbols, unloads executables and then backups,
 * and frees both lists before the prompt returns.
 */
#include "download.h"
#include "download_parts.h"

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "iob_wn.h"
#include "rpc.h"
#include "symread.h"

namespace {

// Numbers the commands of every kind.
intptr_t operation_count = 0;

// --- unload ---

struct unload_state : download_operation {
    std::string name;
    mem_block_list executables, backups;
};
// One record serves every unload: a new unload empties its lists and takes a new number, so
// replies still due to an older one fail download_current.
unload_state unloading;

mem_block_list unloading_both()
{
    mem_block_list both = unloading.executables;
    both.insert(both.end(), unloading.backups.begin(), unloading.backups.end());
    return both;
}

void unload_finish(const intptr_t *args)
{
    if (!download_current(unloading, args))
        return;
    mem_block_list_free(&unloading.executables);
    mem_block_list_free(&unloading.backups);
    rpc_show_prompt();
}

void unload_second_list(const intptr_t *args)
{
    if (download_current(unloading, args))
        mem_block_list_unload(unloading.backups, download_next(unloading, unload_finish));
}

// No process runs on in the blocks by now. Their programs' names go with them,
// before the first "U:": a name is never left bound to a program on its way off.
void unload_first_list(const intptr_t *args)
{
    if (!download_current(unloading, args))
        return;
    // Forgotten before the first unload request goes out, using the extents of both lists at once.
    download_forget_programs(unloading_both());
    mem_block_list_unload(unloading.executables, download_next(unloading, unload_second_list));
}

void unload_blocks(const intptr_t *args)
{
    if (!download_current(unloading, args))
        return;
    size_t total = unloading.executables.size() + unloading.backups.size();
    // When nothing is found, no board request is made and the finish step runs at once with the
    // same args, which still pass download_current.
    if (total == 0) {
        io_puts(unloading.out, "No matching files loaded\n");
        io_flush(unloading.out);
        unload_finish(args);
        return;
    }
    io_printf(unloading.out, "Unloading %d files\n", (int)total);
    io_flush(unloading.out);
    download_end_processes(unloading.out, unloading_both(), "unload",
                           download_next(unloading, unload_first_list));
}

// Backup blocks of type Backup are not looked for: only the ROM copies.
void unload_find_backups(const intptr_t *args)
{
    if (download_current(unloading, args))
        mem_block_query_by_name(unloading.name.c_str(), MB_ROM_BACKUP, MB_ANY, &unloading.backups,
                                download_next(unloading, unload_blocks));
}

} // namespace

void download_operation_begin(download_operation *record, io_stream *out)
{
    record->out = out;
    // Pre-incremented, so the first command gets 1.
    record->operation = ++operation_count;
}

load_block_list download_extents(const mem_block_list &blocks)
{
    load_block_list extents;
    for (const mem_block &b : blocks)
        extents.push_back({b.start, b.size, nullptr, 0, {}});
    return extents;
}

void download_forget_programs(const mem_block_list &blocks)
{
    load_block_list gone = download_extents(blocks);
    std::vector<std::string> names;
    // Names are deduplicated by linear search so each program is forgotten once, with every gone
    // extent.
    for (const mem_block &b : blocks)
        if (std::find(names.begin(), names.end(), b.name) == names.end())
            names.push_back(b.name);
    for (const std::string &name : names)
        symread_forget_program(name, gone);
}

continuation *download_next(const download_operation &record, continuation_fn step)
{
    return make_continuation(step, 1, record.operation);
}

bool download_current(const download_operation &record, const intptr_t *args)
{
    return step_of(args).operation == record.operation;
}

bool download_ask_yes_no(io_stream *out)
{
    for (;;) {
        int key = io_getchar(out, -1);
        if (key == 'y' || key == 'Y')
            return true;
        // End of input (a negative key) counts as no; any other key is ignored and read again.
        if (key < 0 || key == 'n' || key == 'N')
            return false;
    }
}

bool download_ask_to_go_on(io_stream *out, const char *heading, const mem_block_list &blocks,
                           const char *question)
{
    io_puts(out, heading);
    mem_block_list_print(out, blocks);
    io_puts(out, question);
    io_flush(out);
    int key = io_getchar(out, -1);
    // Unlike download_ask_yes_no, one key decides: anything but y or Y, end of input included, is
    // a no.
    bool yes = key == 'y' || key == 'Y';
    io_puts(out, yes ? "Yes, Continuing with download\n" : "No\nAborting download\n");
    io_flush(out);
    return yes;
}

int download_confirm_conflicts(io_stream *out, const char *name, const mem_block_list &overlaps,
                               mem_block_list *conflicts)
{
    int found = mem_block_list_conflicts(name, overlaps, conflicts);
    // A result of 1 leaves nothing to ask; -1 picks the system-resources question, and any other
    // result picks the question about programs.
    if (found == 1)
        return 0;
    bool yes = found == -1
                   ? download_ask_to_go_on(out, "ERROR: Program overlaps with system resources:\n",
                                           *conflicts,
                                           "Download could cause system crash.  Continue? (y/[n])  ")
                   : download_ask_to_go_on(out, DOWNLOAD_OVER_PROGRAMS,
                                           *conflicts,
                                           "Download will unload above programs.  Continue? (y/[n])  ");
    return yes ? 1 : -1;
}

void unload_command(io_stream *out, const char *const *words)
{
    download_take_over();
    int count = 0;
    while (words[count] != nullptr)
        count++;
    std::string name;
    // No words, or "all" in any case, means every program; name then stays empty.
    if (count == 0 || (count == 1 && strcasecmp(words[0], "all") == 0)) {
        io_puts(out, "Do you wish to unload all programs? (y/n) ");
        io_flush(out);
        if (!download_ask_yes_no(out)) {
            io_puts(out, "No\n");
            io_puts(out, "Unload aborted\n");
            io_flush(out);
            rpc_show_prompt();
            return;
        }
        io_puts(out, "Yes\n");
        io_flush(out);
    } else if (count > 1) {
        io_puts(out, "Must provide one argument to unload\n");
        io_flush(out);
        rpc_show_prompt();
        return;
    } else {
        name = words[0];
    }
    // An earlier unload that never finished leaves its lists here; they are freed before the new
    // number makes its pending replies stale.
    mem_block_list_free(&unloading.executables);
    mem_block_list_free(&unloading.backups);
    download_operation_begin(&unloading, out);
    unloading.name = name;
    mem_block_query_by_name(name.c_str(), MB_EXECUTABLE, MB_ANY, &unloading.executables,
                            download_next(unloading, unload_find_backups));
}
