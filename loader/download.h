// The commands that put programs on the board and take them off.
//
// They run on the main thread: a command asks its questions at once (one key,
// read while the terminal loop stands still), then queues its board requests and
// returns; the replies carry it on and its last step brings the prompt back. The
// caller marks the terminal busy before it calls a command, and leaves the prompt
// to it on every path.
#pragma once

#include "memblock.h"

struct io_stream;

// Sorts the blocks overlapping a program into conflicts (memblock.h) and, when
// there are any, shows them and asks whether to go on: 0 no conflict, 1 the user
// went on ("y" or "Y"), -1 any other key.
int download_confirm_conflicts(io_stream *out, const char *name, const mem_block_list &overlaps,
                               mem_block_list *conflicts);

// "unload NAME" removes the Executable and ROM Backup blocks of that name; no word,
// or "all", asks first and removes every program. words: the words after the
// command word, null-terminated.
void unload_command(io_stream *out, const char *const *words);
