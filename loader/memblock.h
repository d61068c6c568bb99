// The board's memory map, as the host sees it.
//
// The board kernel keeps numbered blocks {id, type, device, name, start, size};
// the host never caches them. Each operation walks the map afresh, one "wmb:"
// request per block: the request carries a template (the fields that must match,
// an empty field meaning any) and the number of the block last seen, and the
// board answers with the next matching block or with a reply beginning "E" when
// none is left. Blocks are removed with "U:" requests, and a download is opened
// and closed with "D" requests around the "M" writes of the memory writer.
//
// Text form, in requests and replies alike: id:type:device:name:start:size:,
// numbers in lower-case hexadecimal without leading zeros, MB_ANY as an empty
// field, e.g. 3:8:2:foo:400:180: or the template :8::foo:::.
//
// Every board operation here only queues requests and returns; the replies carry
// it on, and its last step runs the caller's continuation (called directly, its
// words as the caller made them). Result lists belong to the caller and must
// outlive the operation. One operation of each kind (walk, walk over ranges,
// unload of a list, unload by names, download) is in progress at a time: starting
// another replaces the one before (whose requests a queue flush has normally
// dropped already). Each request is queued by the reply to the one before (the
// memory writer's with progress steps between), so it goes out as soon as that
// reply is in. A reply beginning "E" to "U:" or "D" stops the operation:
// nothing more of it is sent, the board's answer is shown, the prompt returns
// and the caller's continuation is not run.
//
// Walks by name, and the unloads that follow them, keep only program blocks
// (Executable, Backup, ROM Backup) whose fields are all present and whose name
// equals the one asked for: a board that matches names by their beginning never
// gets another program unloaded. A reply to "wmb:" whose block number does not
// convert, or does not follow the one before, stops the walk and the operation
// that needed it (message, prompt, the caller's continuation dropped): nothing is
// unloaded or written on a map that is not known. A reply with a block number is
// a record however many of its other fields are missing: the walk asks on after
// it, and it is listed as parsed (a walk by name skips it: it is never unloaded).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aout.h"
#include "board_protocol.h"

struct continuation;
struct io_stream;

constexpr int32_t MB_ANY = -1;
constexpr size_t MEM_BLOCK_NAME_MAX = 99; // characters of a block's name

// One block reported by the board, or a query template. MB_ANY in a number (for
// start and size: 0xFFFFFFFF) and an empty name mean any.
struct mem_block {
    std::string name; // at most MEM_BLOCK_NAME_MAX characters
    int32_t id = MB_ANY;
    int32_t type = MB_ANY;
    int32_t device = MB_ANY;
    uint32_t start = (uint32_t)MB_ANY;
    uint32_t size = (uint32_t)MB_ANY;
};

// A list never holds two blocks with the same start.
using mem_block_list = std::vector<mem_block>;

// --- Records and text ---

// Appends the six fields of the text form.
void mem_block_format_fields(const mem_block &record, std::string *text);
// "wmb:" and the fields; "U:" and the fields.
void mem_block_format_query(const mem_block &record, std::string *text);
void mem_block_format_unload(const mem_block &record, std::string *text);
// Reads a reply into a freshly cleared record: its words between ":" runs (so an
// empty field is skipped) are id, type, device, name, start and size; a missing
// or unconvertible number is MB_ANY, a missing name empty. A name longer than
// MEM_BLOCK_NAME_MAX is kept whole, for the printed map; no request names it. 1.
int mem_block_parse(const char *reply, mem_block *record);
// Every field reported (a walk also lists records without some of them).
bool mem_block_is_record(const mem_block &record);
// A record whose name fits a request: such a record can be unloaded.
bool mem_block_is_complete(const mem_block &record);
// A name that fits a field and cannot break the packet framing or the fields
// (not empty, at most MEM_BLOCK_NAME_MAX characters, none of ":", "$", "#", 0xFE).
bool mem_block_name_ok(const char *name);

// --- Lists ---

// 1 when appended; 0 when a listed block has the same start (nothing added).
int mem_block_list_add(mem_block_list *list, const mem_block &record);
void mem_block_list_free(mem_block_list *list);
// The conflict table ("None\n" for an empty list), flushed.
void mem_block_list_print(io_stream *out, const mem_block_list &list);
// Sorts the blocks that overlap a program named name into conflicts: free blocks
// and the older copies of the program (complete program blocks named name
// exactly, which the load unloads by name) are passed over, other programs are
// conflicts (0), anything else involves system resources (-1). 1: no conflict.
// The conflicts are copies of the overlapping blocks, in their order.
int mem_block_list_conflicts(const char *name, const mem_block_list &overlaps,
                             mem_block_list *conflicts);

// --- Board operations ---

// Program blocks named name exactly (an empty name: every program), of the given
// type and device (MB_ANY: any).
void mem_block_query_by_name(const char *name, int32_t type, int32_t device,
                             mem_block_list *result, continuation *then);
// Free blocks of the device at least size bytes large (the board's rule).
void mem_block_query_free(int32_t device, uint32_t size, mem_block_list *result,
                          continuation *then);
// Every block touching any of the blocks' ranges {start, size}, each listed once.
void mem_block_query_ranges(const load_block_list &ranges, mem_block_list *result,
                            continuation *then);
// One "U:" per complete block of the list (its id left out), in order, then the
// continuation: 1. An empty list runs the continuation at once: 0.
int mem_block_list_unload(const mem_block_list &list, continuation *then);
// The program blocks of each name of the list (once per name) on the device,
// walked for one name after the other; then the continuation.
void mem_block_query_by_names(const mem_block_list &names, int32_t device,
                              mem_block_list *result, continuation *then);
// Walks for the program blocks of every name of the list on the device
// (mem_block_query_by_names), then unloads them; then the continuation.
void mem_block_unload_by_names(const mem_block_list &names, int32_t device, continuation *then);

// Where an operation stops (a walk, an unload, a download refused, above), the
// attached hook runs after its message and before the prompt: the command whose
// step it was is over. Null detaches.
void mem_block_attach_stop(void (*stopped)());

// The download of a program named name: "D" with the blocks' span and the name
// opens it; once the board has taken that, each block with bytes is announced on
// out ("Downloading <kind> (0x<first>-0x<last>)") and written by the memory
// writer with its progress dots, each once the one before is written (a write
// the board refuses ends the download there, without the continuation); a
// closing "D", then the continuation. The blocks must stay until the
// continuation runs. 1 when started; 0 for an empty list or a
// name that cannot be sent: nothing is sent, the message goes to out, the
// continuation is dropped and the prompt returns.
int load_blocks_download(io_stream *out, const char *name, const load_block_list &blocks,
                         continuation *then);
// The download's announcements and progress are left out once it runs behind
// the prompt (rpc_behind_prompt: Ctrl-X gave the prompt back). Whether the
// download under way, or the last one, has.
bool load_blocks_download_behind_prompt();
// Ends the download under way, which will not finish: its steps still queued do
// nothing, what is left of the write of its block goes unsent (rpc_drop_operation)
// and its continuation is dropped. When its opening "D" has gone out and the board
// has not closed it, the block that "D" made is taken off ("U:" with its type,
// name, start and span, forced past a blocked queue), unless block_gone says that
// the board has forgotten it already (a RAM block at the board's reset): true.
// Until the board has answered, each reset queues the "U:" again; the answer is
// told on the console ("The block of NAME is off the board: NAME is not loaded";
// a board that has no such block is no failure, any other refusal is said).
// false when no block is left to take off.
bool load_blocks_download_cut_off(bool block_gone);
