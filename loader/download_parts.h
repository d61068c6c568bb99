// What the loading commands' own files share (download.cpp: conflicts, unload
// and the operation record; download_load.cpp: load and the S-record download;
// download_file.cpp: the file check; download_boot.cpp: the bootstrap
// dialogues; download_process.cpp: the processes a load or an unload ends first),
// with the words of their continuations (step_words.h). Nothing outside them
// includes this; everyone else uses download.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "memblock.h"
#include "rpc.h"
#include "step_words.h"

struct io_stream;

// The placement of the loads the bootstrap dialogues make: free EEPROM space, as
// for LOAD_EEPROM, which load_command gives any placement but LOAD_RAM; an
// S-record image goes where its records say, with no memory map to look at.
constexpr int LOAD_BOOTSTRAP = 2;

// Reads keys from out until y or n, either case (others are ignored): true for
// yes. End of input is no.
bool download_ask_yes_no(io_stream *out);
// The heading, the table of the blocks in the way and the question, then one
// key: true for "y" or "Y" ("Yes, Continuing with download"), false for any
// other ("No", "Aborting download").
inline constexpr char DOWNLOAD_OVER_PROGRAMS[] = "WARNING: Program overlaps other programs:\n";
bool download_ask_to_go_on(io_stream *out, const char *heading, const mem_block_list &blocks,
                           const char *question);

// Whether every record of the S-record file (open at its start, named path) is
// sound, read as its download reads it; when one is damaged, its line is named
// on out: false.
bool download_srec_sound(io_stream *out, const char *path, FILE *file);

// The file of the kernel that programs are built against (the board's, else
// VEK_KERNEL, found under the root), or "" when none is found.
std::string download_kernel_path();

// A step of the command under way stopped it, after its message, on the board's
// refusal: a load under way is cut off (it says so, and leaves nothing that
// claims its program). The memory map's operations report their stops here.
void download_operation_stopped();
// A command of the loader begins: a load still under way, its prompt given back
// by Ctrl-X, is cut off the same way, since the command takes over the board's
// memory map from it.
void download_take_over();
// The loader hears of every reset: a load under way is cut off, and after the
// board's own "RESET" the symbols of the programs that were in its RAM (and of
// those read with "file -f", whose place is not known) are taken back. Each
// command that reads symbols calls it; a second call changes nothing.
void download_listen_reset();

// Ends every board process whose code is in one of the blocks: its program
// counter, or a return address along its frame chain (the frames "where" walks,
// frame_walk.h), lies in the block. Each is asked for with "wpc" (every process
// number from 2 to 31; none without blocks), its frames read with "wfp" and "m";
// one in the blocks is named on out and killed with the kernel's "kill" command
// on its console stream, whose echo shows there, and the board's report of its
// end follows (the prompt stays away: the operation goes on). Once the board no
// longer knows it, the next process is looked at. Then the continuation runs
// (directly). A process that the board still knows after 20 checks stops the
// operation: "Process N did not end, <what> aborted", prompt, continuation
// dropped. The blocks are copied.
void download_end_processes(io_stream *out, const mem_block_list &blocks, const char *what,
                            continuation *then);

// The extents {start, size} of the blocks, as load blocks without bytes.
load_block_list download_extents(const mem_block_list &blocks);
// The blocks are going off the board: the kept symbol reads of every program
// named among them are taken back (symread.h), the names bound into the blocks
// left undefined.
void download_forget_programs(const mem_block_list &blocks);

// A command of one kind in progress (a load, an unload, ...): its state record
// starts with this. The command queues its board requests and returns; their
// replies run its steps, each carrying the number of its command, so that a step
// of a command that a newer one of its kind replaced does nothing.
struct download_operation {
    io_stream *out = nullptr; // where its messages go
    intptr_t operation = 0;   // the command's number, never 0 once begun
};
// Gives the record a new command, with its messages on out: the steps of the
// one before it now do nothing.
void download_operation_begin(download_operation *record, io_stream *out);
// The record's next step, run with its words (step_words: the command's number)
// once the board has answered the requests queued before it.
continuation *download_next(const download_operation &record, continuation_fn step);
// Whether a step's words (step_words) are of the record's command.
bool download_current(const download_operation &record, const intptr_t *args);
