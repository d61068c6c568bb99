// load, romload, ramload and vekc: the command words, the build, the a.out
// pipeline and the S-record download (download.h).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_mem.h"
#include "charstream.h"
#include "download.h"
#include "download_parts.h"
#include "iob_wn.h"
#include "notice.h"
#include "paths.h"
#include "radix.h"
#include "rpc.h"
#include "runner.h"
#include "srecord.h"
#include "symread.h"
#include "vekpath.h"

namespace {

// Records a download joins into one block: the first and 128 joined to it.
constexpr int SREC_JOINS_PER_BLOCK = 128;
// Room the EEPROM placement asks beyond the program, for raising its start to
// a multiple of 16.
constexpr uint32_t EEPROM_ALIGNMENT = 16;

// A message the command writes on standard output rather than on out: what out
// holds goes first.
void say_stdout(io_stream *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void say_stdout(io_stream *out, const char *format, ...)
{
    io_flush(out);
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

std::string take_string(char *text)
{
    std::string s = text ? text : "";
    free(text);
    return s;
}

// A load's result for its continuation: where its program went, or this.
constexpr intptr_t LOAD_ABORTED = -1;

// The end of a load or download: the caller's continuation with the result,
// else the prompt.
void run_or_prompt(continuation *then, intptr_t result)
{
    if (then == nullptr) {
        rpc_show_prompt();
        return;
    }
    then->args[0] = result;
    call_continuation(then);
    continuation_free(then);
}

// --- The a.out pipeline ---
//
// A load is a sequence of named steps, in the order of load_step. aout_load reads
// the executable into load blocks and its symbols (after the kernel's) and starts
// the first step; each step does its work and names the step that follows, which
// runs at once (load_go) or once the board has answered what the step queued
// (load_after). Nothing is unloaded or written before every check that can refuse
// the load has passed, and only what the blocks overlap where they will be
// written is asked about, once: an EEPROM load's linked addresses are not where
// it goes. Once the file is read, aout_load_abort ends a load that a check or the
// user refuses.
//
// A load that does not finish leaves nothing that claims its program: its
// symbols are taken back, and once its download has begun the block that the
// download made is taken off. A reset (Ctrl-C, the board's "RESET", the line
// lost), a step that the board refuses and a newer command of the loader that
// takes over from a load under way (its prompt given back by Ctrl-X) cut it off,
// and it says so (load_cut_off).
//
// The steps are in the order a load takes them, and the order matters: a step's
// place says what the load has done, and load_undo compares loading.step with
// LOAD_UNLOAD_OLD and LOAD_DOWNLOAD. Each step's function names the step that
// follows it.
enum load_step {
    LOAD_IDLE,             // no load under way
    LOAD_SAME_NAME,        // walks the memory map for the blocks of the program's name
    LOAD_PLACE,            // RAM: walks for what the blocks touch where they are linked;
                           // EEPROM with "-addr": takes that address; any other: walks
                           // for free EEPROM space
    LOAD_ROOM,             // the EEPROM address: the start of the lowest free block large
                           // enough, or of an older copy of the program in EEPROM that
                           // leaves room (aout_load_eeprom_room)
    LOAD_LAYOUT,           // raises the address to a multiple of 16, lays out the Program
                           // and its Global Initializers there, walks for what they touch
    LOAD_CONFLICTS,        // asks about the conflicts among the blocks found
    LOAD_CONFLICT_BLOCKS,  // walks for every block of the conflicts the user accepted
    LOAD_END_PROCESSES,    // ends the board processes that run code in them or in the
                           // older copies of the program
    LOAD_UNLOAD_OLD,       // unloads the older copies
    LOAD_UNLOAD_CONFLICTS, // unloads the conflicts' blocks
    LOAD_DOWNLOAD,         // downloads the blocks
    LOAD_FINISH,           // hands the Program's address to the continuation
};

struct load_state : download_operation {
    load_step step = LOAD_IDLE;
    std::string name;
    std::optional<uint32_t> address; // "-addr"
    uint32_t eeprom_at = 0;          // where LOAD_LAYOUT places an EEPROM load
    int placement = LOAD_RAM;
    load_block_list blocks, placed;
    mem_block_list same_name, overlaps, conflicts, free_space;
    mem_block_list conflict_blocks; // every block of the conflicts' programs
    int read = 0;                   // its symbols' read, kept (symread_keep); 0 none
    bool behind = false;            // a step of it has run behind the prompt
    continuation *then = nullptr;
};
load_state loading;

void load_go(load_step step);

// The words of a step run once the board has answered: (operation, step).
struct load_resume_words {
    intptr_t operation;
    load_step step;
};
load_resume_words load_resume_args(const intptr_t *args)
{
    return {args[0], (load_step)args[1]};
}

void load_resume(const intptr_t *args)
{
    load_resume_words words = load_resume_args(args);
    if (words.operation == loading.operation)
        load_go(words.step);
}

// The step that runs once the board has answered what was queued before it.
continuation *load_after(load_step step)
{
    return make_continuation(load_resume, 2, loading.operation, step);
}

void load_free_lists()
{
    load_blocks_free(&loading.blocks);
    load_blocks_free(&loading.placed);
    for (mem_block_list *list :
         {&loading.same_name, &loading.overlaps, &loading.conflicts, &loading.free_space,
          &loading.conflict_blocks})
        mem_block_list_free(list);
}

// What a load that does not finish leaves: nothing, or a block on the board that
// is being taken off (load_blocks_download_cut_off).
enum load_leftover { LEFT_NOTHING, LEFT_BLOCK_TAKEN_OFF };

// The load is over without its program: nothing of it is left claiming it.
// block_gone: the board has forgotten the download's block by itself. Its
// continuation is handed back, for the caller to run or drop.
continuation *load_undo(bool block_gone, load_leftover *left = nullptr)
{
    // Once the older copies go, a name of theirs or of the new program is bound
    // to memory that holds neither.
    load_block_list gone;
    if (loading.step >= LOAD_UNLOAD_OLD) {
        gone = download_extents(loading.same_name);
        for (const load_block &b : loading.blocks)
            gone.push_back({b.start, b.size, nullptr, 0, {}});
    }
    symread_forget_read(loading.read, gone);
    loading.read = 0;
    bool taken_off = loading.step >= LOAD_DOWNLOAD && load_blocks_download_cut_off(block_gone);
    if (left != nullptr)
        *left = taken_off ? LEFT_BLOCK_TAKEN_OFF : LEFT_NOTHING;
    loading.step = LOAD_IDLE;
    loading.operation = 0; // its steps still queued do nothing
    load_free_lists();
    continuation *then = loading.then;
    loading.then = nullptr;
    return then;
}

void aout_load_abort()
{
    continuation *then = load_undo(false);
    rpc_show_prompt();
    if (then != nullptr)
        run_or_prompt(then, LOAD_ABORTED);
}

// A load under way ends before it is done: it says so, after what lead begins
// its line with, and when its block is left on the board for now, that the block
// is being taken off (the board says when it is). Its continuation is dropped, as
// the steps that would have run it are, and the prompt is left to what cut it off.
void load_cut_off(const char *lead, bool block_gone = false)
{
    if (loading.step == LOAD_IDLE)
        return;
    std::string name = loading.name;
    io_stream *out = loading.out;
    load_leftover left;
    continuation_free(load_undo(block_gone, &left));
    if (left == LEFT_BLOCK_TAKEN_OFF)
        notice_console(out, "%sThe load of %s was cut off: its block is being taken off the board\n",
                       lead, name.c_str());
    else
        notice_console(out, "%sThe load of %s was cut off: %s is not loaded\n", lead, name.c_str(),
                       name.c_str());
}

// After the console's "[BREAK]" (a reset of the host's own) a line of its own;
// the board's "RESET" has had its notice, and has taken a RAM load's block away,
// and with it every program in RAM: their names go too.
void load_heard_reset(int flag)
{
    load_cut_off(flag ? "" : "\n", flag && loading.placement == LOAD_RAM);
    if (flag)
        symread_forget_ram_programs();
}

// The symbols of the kernel that programs are built against (the board's, else
// VEK_KERNEL), read before a program's: a program carries the kernel's entry
// points as plain absolute symbols, which keep the Types the kernel's stabs give
// them. Nothing is read when the kernel's file is not under the root.
void read_kernel_symbols(io_stream *out)
{
    std::string path = download_kernel_path();
    if (!path.empty())
        symread_file_kernel(out, path.c_str());
}

bool has_program_block(const load_block_list &blocks)
{
    for (const load_block &b : blocks)
        if (b.kind == BLOCK_PROGRAM)
            return true;
    return false;
}

void aout_load(io_stream *out, const char *path, std::optional<uint32_t> address, int placement,
               int symbols, continuation *then)
{
    download_take_over();
    download_listen_reset();
    mem_block_attach_stop(download_operation_stopped);
    continuation_drop(&loading.then);
    load_free_lists();
    std::string name = take_string(path_basename(path));
    std::string found;
    if (!mem_block_name_ok(name.c_str())) {
        rpc_say(out, "A program cannot be loaded under the name \"%s\", load aborted\n",
                name.c_str());
    } else if (!cfg_find_in_search_path(path, &found) ||
               aout_read_blocks(out, found.c_str(), &loading.blocks) != 1) {
        say_stdout(out, "Could not open %s for input, load aborted\n", path);
    } else {
        download_operation_begin(&loading, out);
        loading.behind = false;
        loading.name = name;
        loading.address = address;
        loading.placement = placement;
        loading.then = then;
        if (loading.blocks.empty()) {
            rpc_say(out, "%s holds no text, data or bss, load aborted\n", path);
            aout_load_abort();
        } else if (placement != LOAD_RAM && !has_program_block(loading.blocks)) {
            rpc_say(out, "%s has no program text to place in EEPROM, load aborted\n", path);
            aout_load_abort();
        } else {
            if (symbols) {
                read_kernel_symbols(out);
                symread_undo undo;
                if (symread_file_undoable(out, found.c_str(), &undo) == 0)
                    loading.read = symread_keep(
                        name, placement == LOAD_RAM ? SYMREAD_RAM : SYMREAD_EEPROM, &undo);
            } else {
                rpc_say(out, "NOT LOADING SYMBOL TABLE.\n");
            }
            if (placement == LOAD_RAM && address) {
                // Refused before the board is asked anything: nothing is unloaded.
                say_stdout(out, "Can't force ram address yet\n");
                aout_load_abort();
                return;
            }
            load_go(LOAD_SAME_NAME);
        }
        return;
    }
    if (then != nullptr)
        continuation_free(then);
    rpc_show_prompt();
}

void step_same_name()
{
    rpc_unblock();
    mem_block_query_by_name(loading.name.c_str(), MB_ANY, MB_ANY, &loading.same_name,
                            load_after(LOAD_PLACE));
}

void step_place()
{
    if (loading.placement == LOAD_RAM) {
        mem_block_query_ranges(loading.blocks, &loading.overlaps, load_after(LOAD_CONFLICTS));
    } else if (loading.address) {
        loading.eeprom_at = *loading.address;
        load_go(LOAD_LAYOUT);
    } else {
        uint32_t footprint = 0;
        load_blocks_rom_size(loading.blocks, &footprint);
        mem_block_query_free(MB_DEV_EEPROM, footprint + EEPROM_ALIGNMENT, &loading.free_space,
                             load_after(LOAD_ROOM));
    }
}

// The room for the program: the lowest start among the free EEPROM blocks large
// enough and the older copies of the program in EEPROM that the load will
// unload, when such a copy is large enough or free space follows it.
bool aout_load_eeprom_room(uint32_t need, uint32_t *start)
{
    bool found = false;
    auto consider = [&](uint32_t candidate) {
        if (!found || candidate < *start)
            *start = candidate;
        found = true;
    };
    for (const mem_block &f : loading.free_space)
        if (f.start != (uint32_t)MB_ANY) // a board that gave no start gave no room
            consider(f.start);
    for (const mem_block &old : loading.same_name) {
        if (old.device != MB_DEV_EEPROM)
            continue;
        bool free_after = false;
        for (const mem_block &f : loading.free_space)
            free_after = free_after || f.start == old.start + old.size;
        if (old.size >= need || free_after)
            consider(old.start);
    }
    return found;
}

void step_room()
{
    uint32_t footprint = 0;
    load_blocks_rom_size(loading.blocks, &footprint);
    if (!aout_load_eeprom_room(footprint + EEPROM_ALIGNMENT, &loading.eeprom_at)) {
        rpc_say(loading.out, "Program too large, aborting download\n");
        aout_load_abort();
        return;
    }
    mem_block_list_free(&loading.free_space);
    load_go(LOAD_LAYOUT);
}

void step_layout()
{
    uint32_t address = loading.eeprom_at;
    uint64_t aligned = ((uint64_t)address + EEPROM_ALIGNMENT - 1) & ~(uint64_t)(EEPROM_ALIGNMENT - 1);
    if (aligned > UINT32_MAX ||
        !load_blocks_rom_layout(loading.blocks, &loading.placed, (uint32_t)aligned)) {
        rpc_say(loading.out,
                "%s does not fit below the end of the address space at 0x%X, load aborted\n",
                loading.name.c_str(), (unsigned)address);
        aout_load_abort();
        return;
    }
    if (loading.address && aligned != address)
        rpc_say(loading.out, "%s placed at %x, the next multiple of 16\n", loading.name.c_str(),
                (unsigned)aligned);
    mem_block_query_ranges(loading.placed, &loading.overlaps, load_after(LOAD_CONFLICTS));
}

void step_conflicts()
{
    if (download_confirm_conflicts(loading.out, loading.name.c_str(), loading.overlaps,
                                   &loading.conflicts) < 0)
        aout_load_abort();
    else
        load_go(LOAD_CONFLICT_BLOCKS);
}

// Each conflict goes as a whole program, every block of its name.
void step_conflict_blocks()
{
    mem_block_query_by_names(loading.conflicts, MB_ANY, &loading.conflict_blocks,
                             load_after(LOAD_END_PROCESSES));
}

// No second question: the user has accepted the unloads.
void step_end_processes()
{
    mem_block_list doomed = loading.same_name;
    doomed.insert(doomed.end(), loading.conflict_blocks.begin(), loading.conflict_blocks.end());
    download_end_processes(loading.out, doomed, "load", load_after(LOAD_UNLOAD_OLD));
}

// The older copies go, and their names with them (this load's read stays).
void step_unload_old()
{
    symread_forget_program(loading.name, download_extents(loading.same_name), loading.read);
    mem_block_list_unload(loading.same_name, load_after(LOAD_UNLOAD_CONFLICTS));
}

void step_unload_conflicts()
{
    download_forget_programs(loading.conflict_blocks);
    mem_block_list_unload(loading.conflict_blocks, load_after(LOAD_DOWNLOAD));
}

// The blocks a load writes: where they are linked, or where EEPROM placed them.
const load_block_list &blocks_written()
{
    return loading.placement == LOAD_RAM ? loading.blocks : loading.placed;
}

void step_download()
{
    mem_block_list_free(&loading.overlaps);
    if (!load_blocks_download(loading.out, loading.name.c_str(), blocks_written(),
                              load_after(LOAD_FINISH))) {
        // Refused with its message and the prompt: the load ends there.
        loading.step = LOAD_IDLE;
        continuation_free(load_undo(false));
    }
}

// The Program's address, or the lowest block's when there is no Program.
intptr_t program_address(const load_block_list &blocks)
{
    uint32_t start = 0;
    for (const load_block &b : blocks)
        if (b.kind == BLOCK_PROGRAM)
            return b.start;
    load_blocks_lowest_start(blocks, &start);
    return start;
}

// The end of a load that ran behind the prompt is told, as its progress was not;
// the notice draws the prompt again, which may since serve another command, so
// only a continuation of the load's own runs after it.
void step_finish()
{
    intptr_t address = program_address(blocks_written());
    loading.read = 0; // the program is loaded: its read stays kept
    loading.step = LOAD_IDLE;
    bool behind = loading.behind || load_blocks_download_behind_prompt();
    if (behind)
        notice_console(loading.out, "The load of %s has finished\n", loading.name.c_str());
    load_free_lists();
    continuation *then = loading.then;
    loading.then = nullptr;
    if (behind && then == nullptr)
        return;
    run_or_prompt(then, address);
}

void load_go(load_step step)
{
    loading.step = step;
    if (rpc_behind_prompt())
        loading.behind = true;
    switch (step) {
    case LOAD_IDLE: break;
    case LOAD_SAME_NAME: step_same_name(); break;
    case LOAD_PLACE: step_place(); break;
    case LOAD_ROOM: step_room(); break;
    case LOAD_LAYOUT: step_layout(); break;
    case LOAD_CONFLICTS: step_conflicts(); break;
    case LOAD_CONFLICT_BLOCKS: step_conflict_blocks(); break;
    case LOAD_END_PROCESSES: step_end_processes(); break;
    case LOAD_UNLOAD_OLD: step_unload_old(); break;
    case LOAD_UNLOAD_CONFLICTS: step_unload_conflicts(); break;
    case LOAD_DOWNLOAD: step_download(); break;
    case LOAD_FINISH: step_finish(); break;
    }
}


// --- S-record download ---

using binrec_handle = std::unique_ptr<Binrec, void (*)(Binrec *)>;

struct srec_state : download_operation {
    std::vector<binrec_handle> blocks;
    size_t next = 0;
    load_block_list ranges; // the blocks' extents, for the walk
    mem_block_list overlaps;
    std::string path;
    int write = 0;       // the memory writer's operation of the block being written
    bool behind = false; // it has run behind the prompt
    continuation *then = nullptr;
};
srec_state srec;

// Whether the download runs behind the prompt, which it then does to its end:
// its announcements and progress are left out, and its end is told.
bool srec_behind()
{
    return download_runs_behind(srec.write, &srec.behind);
}

// Step: the announcement of a block's addresses on out.
struct srec_announce_words {
    io_stream *out;
    uint32_t first, last;
};
void srec_announce(const intptr_t *args)
{
    srec_announce_words words = {(io_stream *)args[0], (uint32_t)args[1], (uint32_t)args[2]};
    if (!srec_behind())
        io_printf(words.out, "Downloading addresses 0x%x-0x%x\n", (unsigned)words.first,
                  (unsigned)words.last);
}

// Step: the end of a download with no continuation. Behind the prompt its notice
// draws the prompt again, as a load's does.
void srec_finished(const intptr_t *args)
{
    if (download_current(srec, args) && srec_behind()) {
        notice_console(srec.out, "The load of %s has finished\n", srec.path.c_str());
        return;
    }
    rpc_show_prompt();
}

// The end of the download, once the board has answered what went before: the
// continuation with its result, or the prompt.
void srec_end(intptr_t result)
{
    continuation *then = srec.then;
    srec.then = nullptr;
    if (then != nullptr)
        then->args[0] = result;
    srec.blocks.clear();
    rpc_enqueue_continuation(then ? then : download_next(srec, srec_finished));
}

// Queues the next block, each once the one before is written, so that a write
// the board refuses ends the download; after the last, the continuation or the
// prompt. Step: (operation).
void srec_download_block(const intptr_t *args)
{
    if (!download_current(srec, args))
        return;
    if (srec.next == srec.blocks.size()) {
        srec_end(srec.blocks.empty() ? LOAD_ABORTED : srec.blocks[0]->address);
        return;
    }
    const Binrec *b = srec.blocks[srec.next++].get();
    uint32_t last = b->address + (uint32_t)b->length - 1;
    io_stream *progress = srec_behind() ? nullptr : srec.out;
    if (progress != nullptr) {
        rpc_enqueue_continuation(make_continuation(srec_announce, -3, progress, b->address, last));
        rpc_enqueue_continuation(download_flush_step(progress));
    }
    srec.write = download_write_memory(progress, b->address, (uint32_t)b->length, b->data,
                                       download_next(srec, srec_download_block));
}

// The programs among the blocks the records overlap: the one question about
// writing over them, which unloads nothing. Step: (operation).
void srec_check_overlaps(const intptr_t *args)
{
    if (!download_current(srec, args))
        return;
    mem_block_list programs;
    for (const mem_block &b : srec.overlaps)
        if (b.type >= MB_EXECUTABLE && b.type <= MB_ROM_BACKUP)
            programs.push_back(b);
    mem_block_list_free(&srec.overlaps);
    load_blocks_free(&srec.ranges);
    if (!programs.empty() &&
        !download_ask_to_go_on(srec.out, DOWNLOAD_OVER_PROGRAMS, programs,
                               "Download will write over above programs.  Continue? (y/[n])  ")) {
        srec_end(LOAD_ABORTED);
        return;
    }
    srec_download_block(args);
}

// The records of the file, moved by shift and joined; empty blocks are left out.
// A file with a damaged record gives no block at all: false, said on out.
bool srec_read_blocks(io_stream *out, const char *path, FILE *file,
                      std::optional<uint32_t> address, std::vector<binrec_handle> *blocks)
{
    char_stream stream;
    if (stream_init_file(&stream, file) != 0)
        return false;
    binrec_handle current(nullptr, Binrec_free);
    int joins = 0;
    uint32_t shift = 0;
    auto keep = [&]() {
        if (current && current->length > 0)
            blocks->push_back(std::move(current));
        current.reset();
    };
    s19_status status;
    while (Binrec *read = read_s19_record(&stream, &status)) {
        binrec_handle record(read, Binrec_free);
        if (!current && blocks->empty() && address)
            shift = *address - record->address;
        record->address += shift;
        if (current && Binrec_contiguous(current.get(), record.get()) &&
            joins < SREC_JOINS_PER_BLOCK) {
            current.reset(Binrec_concat(current.get(), record.get()));
            joins++;
        } else {
            keep();
            current = std::move(record);
            joins = 0;
        }
    }
    keep();
    stream_close(&stream);
    if (status.end != S19_DAMAGED)
        return true;
    blocks->clear();
    rpc_say(out, "Nothing of %s is written: its record at line %d %s\n", path, status.line,
            status.damage.c_str());
    return false;
}

// check_map: the board's memory map is walked for the programs the records
// would overwrite (not while a bootstrap, which keeps none, has the board).
void srec_download(io_stream *out, const char *path, std::optional<uint32_t> address,
                   bool check_map, continuation *then)
{
    download_take_over();
    rpc_unblock();
    io_printf(out, "Download %s (s19 file, gdb protocol) ", path);
    if (address)
        io_printf(out, "starting at addr 0x%x", (unsigned)*address);
    rpc_say(out, "\n");
    FILE *file = aout_open_input(out, path);
    if (file == nullptr) {
        rpc_say(out, "Cannot open %s for input\n", path);
        if (then != nullptr)
            continuation_free(then);
        rpc_show_prompt();
        return;
    }
    continuation_drop(&srec.then);
    srec.blocks.clear();
    bool sound = srec_read_blocks(out, path, file, address, &srec.blocks);
    fclose(file);
    download_operation_begin(&srec, out);
    srec.next = 0;
    srec.path = path;
    srec.write = 0;
    srec.behind = false;
    srec.then = then;
    if (!sound) {
        srec_end(LOAD_ABORTED);
        return;
    }
    const intptr_t first[] = {srec.operation};
    if (!check_map || srec.blocks.empty()) {
        srec_download_block(first);
        return;
    }
    load_blocks_free(&srec.ranges);
    for (const binrec_handle &b : srec.blocks)
        srec.ranges.push_back({b->address, (uint32_t)b->length, nullptr, 0, {}});
    mem_block_query_ranges(srec.ranges, &srec.overlaps, download_next(srec, srec_check_overlaps));
}

// --- Command words ---

struct load_words {
    std::vector<std::string> vekc_words; // settings and files, in order
    std::string path;
    std::optional<uint32_t> address;
    int symbols;
    int srecords = 0, sources = 0, executables = 0;
};

bool is_source(const std::string &suffix)
{
    return suffix == "c" || suffix == "s" || suffix == "lis" || suffix == "S";
}

// The address after "-addr": one whole number, hexadecimal unless a prefix says
// otherwise, from 0 to 0xFFFFFFFF. The radix reader refuses a number wider than
// 32 bits; a negative one is no address either.
bool read_load_address(const char *word, std::optional<uint32_t> *address)
{
    int32_t value;
    if (!parse_int_radix_whole(word, 'x', &value) || strchr(word, '-') != nullptr)
        return false;
    *address = (uint32_t)value;
    return true;
}

// false when the command must end ("-addr" without a good address).
bool scan_load_words(io_stream *out, const char *const *words, load_words *scan)
{
    for (const char *const *w = words; *w != nullptr; w++) {
        const char *word = *w;
        std::string suffix = path_ext(word);
        if (strcmp(word, "-addr") == 0) {
            if (w[1] == nullptr) {
                io_flush(out);
                fprintf(stderr, "-addr needs address\n");
                return false;
            }
            if (!read_load_address(*++w, &scan->address)) {
                io_flush(out);
                fprintf(stderr, "-addr %s is not an address from 0 to ffffffff, load aborted\n",
                        *w);
                return false;
            }
        } else if (strcmp(word, "-nosyms") == 0) {
            scan->symbols = 0;
        } else if (strcmp(word, "-syms") == 0) {
            scan->symbols = 1;
        } else if (download_is_assignment(word)) {
            scan->vekc_words.push_back(word);
        } else if (suffix == "s19") {
            scan->vekc_words.push_back(word);
            scan->path = word;
            scan->srecords++;
        } else if (is_source(suffix)) {
            scan->vekc_words.push_back(word);
            if (scan->path.empty())
                scan->path = word;
            scan->sources++;
        } else {
            scan->vekc_words.push_back(word);
            if (scan->path.empty())
                scan->path = word;
            else
                say_stdout(out, "Can only specify one executable file, %s ignored\n", word);
            scan->executables++;
        }
    }
    return true;
}

// "vekc", the board's kernel, then the words.
std::vector<std::string> vekc_command_words(const std::vector<std::string> &words)
{
    std::vector<std::string> command = {"vekc"};
    if (cfg_kernel_name && !cfg_kernel_name->empty())
        command.push_back("KERNEL=" + *cfg_kernel_name);
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

// "Running ..." and the run: vekc's exit status.
int run_vekc(io_stream *out, const std::vector<std::string> &command)
{
    std::string text;
    for (const std::string &word : command)
        text += (text.empty() ? "" : " ") + word;
    rpc_say(out, "Running %s\n", text.c_str());
    return runner_run(command);
}

} // namespace

std::string download_kernel_path()
{
    std::string path = cfg_kernel_path;
    const char *name = cfg_lookup("VEK_KERNEL");
    if (path.empty() && (name == nullptr || cfg_find_under_root(name, 0, &path) != 1))
        return "";
    return path;
}

void download_operation_stopped()
{
    load_cut_off("");
}

void download_take_over()
{
    load_cut_off("");
}

void download_listen_reset()
{
    rpc_listen_reset(load_heard_reset);
}

bool download_srec_sound(io_stream *out, const char *path, FILE *file)
{
    std::vector<binrec_handle> blocks;
    return srec_read_blocks(out, path, file, std::nullopt, &blocks);
}

int download_is_assignment(const char *word)
{
    const char *equals = strchr(word, '=');
    if (equals == nullptr)
        return 0;
    for (const char *c = word; c < equals; c++)
        if (*c >= 'a' && *c <= 'z')
            return 0;
    return 1;
}

int vekc_command(io_stream *out, const char *const *words)
{
    if (words[0] == nullptr) {
        rpc_say(out, "No arguments given to vekc\n");
        return 1;
    }
    std::vector<std::string> given;
    for (const char *const *w = words; *w != nullptr; w++)
        given.push_back(*w);
    if (run_vekc(out, vekc_command_words(given)) != 0) {
        rpc_say(out, "Errors encountered\n");
        return 1;
    }
    return 0;
}

void load_command(io_stream *out, const char *const *words, int placement, int symbols,
                  continuation *then)
{
    load_words scan;
    scan.symbols = symbols;
    bool go_on = scan_load_words(out, words, &scan);
    if (go_on && scan.srecords > 0) {
        if (scan.srecords > 1) {
            rpc_say(out, "Can only load one .s19 file at a time, sorry\n");
        } else {
            srec_download(out, scan.path.c_str(), scan.address, placement != LOAD_BOOTSTRAP,
                          then);
            return;
        }
    } else if (go_on && scan.executables > 0) {
        if (scan.sources > 0) {
            rpc_say(out, "Can't load both executable and source files\n");
        } else {
            aout_load(out, scan.path.c_str(), scan.address, placement, scan.symbols, then);
            return;
        }
    } else if (go_on && scan.sources > 0) {
        std::vector<std::string> command = vekc_command_words(scan.vekc_words);
        if (run_vekc(out, command) != 0) {
            rpc_say(out, "Errors, not loading\n");
        } else {
            std::vector<std::string> vekc_words(command.begin() + 1, command.end());
            std::string linked = cfg_linked_file_name(vekc_words);
            aout_load(out, linked.c_str(), scan.address, placement, scan.symbols, then);
            return;
        }
    }
    if (then != nullptr)
        continuation_free(then);
    rpc_show_prompt();
}
