// The commands that put programs on the board and take them off, and the file
// command that attaches the symbols of a program already there.
//
// They run on the main thread: a command asks its questions at once (one key,
// read while the terminal loop stands still), then queues its board requests and
// returns; the replies carry it on and its last step brings the prompt back. The
// caller marks the terminal busy before it calls a command, and leaves the prompt
// to it on every path (file_command tells the caller which).
//
// A load of an a.out executable (aout_load) reads the file into load blocks and
// its symbols, then walks the board's memory map for older blocks of the
// program's name, finds room in EEPROM unless the load goes to RAM (or takes
// the address given), walks for the blocks its own overlap where they go (a RAM
// load's linked addresses, an EEPROM load's placed ones), asks once about the
// conflicts among them, and only once every check has passed unloads the older
// copy and the accepted conflicts and downloads the blocks. A program that its
// blocks do not overlap, one touching them included, is never asked about or
// unloaded. An older copy of the program in EEPROM counts as room for the new
// one. The program is named after the file, without its directory.
//
// A load of C sources first builds them with vekc (the command processor runs
// it; vek waits), then loads the linked file, named by the rule vekc uses. An
// S-record file is written to the addresses of its records, moved as a whole by
// "-addr", in blocks of at most 129 records joined where their addresses
// continue each other: a plain memory write that makes no block, unloads
// nothing and reads no symbols. Only the programs its blocks overlap are looked
// for first, and asked about once when there are any.
//
// "-addr" takes one whole number from 0 to 0xFFFFFFFF, else the command is
// refused with the word; an EEPROM address that is not a multiple of 16 is
// raised to the next one, and the load says where the program went.
//
// A kernel goes to the board through its EEPROM bootstrap instead (kernelload):
// the user is asked, the host switches to the bootstrap's 38400 baud, the user
// power-cycles the board, and "BS" is sent every 100 ms until the bootstrap
// answers; the image is then written to its own addresses in 64-byte "M" writes,
// with no memory-map checks, conflicts or symbols. bsload puts a bootstrap into
// an older board's EEPROM the same way, through a loader program: "K", the
// loader's EEPROM load, "j" to the placed loader, then the same dialogue with
// the loader. Ctrl-C (a queue reset) ends either wherever it is.
#pragma once

#include <cstdint>

#include "memblock.h"

struct continuation;
struct io_stream;

// Sorts the blocks overlapping a program into conflicts (memblock.h) and, when
// there are any, shows them and asks whether to go on: 0 no conflict, 1 the user
// went on ("y" or "Y"), -1 any other key.
int download_confirm_conflicts(io_stream *out, const char *name, const mem_block_list &overlaps,
                               mem_block_list *conflicts);

// "unload NAME" removes the Executable and ROM Backup blocks of that name; no word,
// or "all", asks first and removes every program. Once it has said how many it
// unloads, it ends the board processes that run their code, each with the
// board's report, so that none runs on in freed memory. words: the words after
// the command word, null-terminated.
void unload_command(io_stream *out, const char *const *words);

// Placement of a load: RAM at the linked addresses, or free EEPROM space (any
// other placement does the same).
constexpr int LOAD_RAM = 0;
constexpr int LOAD_EEPROM = 1;

// "load", "romload" (placement LOAD_EEPROM) and "ramload" (LOAD_RAM): the words
// after the command word, null-terminated: "-addr" and an address (hexadecimal
// unless prefixed), "-nosyms", "-syms", NAME=value settings for vekc, and files
// (".s19", sources ".c", ".s", ".S" and lists ".lis", anything else an
// executable). then, which may be null, runs when a load whose file was read
// ends, finished or aborted; the prompt is then its business. Its first word
// receives the load's result: the board address of the downloaded Program (of
// the first block written, for S-records), or -1 when the load was aborted. A
// load cut off (a reset, a step the board refuses, a newer command of the
// loader) drops then unrun and leaves the prompt to what cut it off.
void load_command(io_stream *out, const char *const *words, int placement, int symbols,
                  continuation *then);
// 1 when the word is a NAME=value setting: it holds "=" and no lower-case
// letter stands before the first one.
int download_is_assignment(const char *word);
// "vekc" with the words (and the board's kernel): 0 when vekc succeeded, else 1.
int vekc_command(io_stream *out, const char *const *words);

// "kernelload FILE": the kernel found under the installation root (or as
// named) goes to the board through its bootstrap, its download announced under
// FILE as typed. An image that is no regular file, or an a.out image whose name
// the download could not carry, is refused before the question. 1 when the
// dialogue has started (it brings the prompt back itself), 0 when it ended at
// once.
int kernelload_command(io_stream *out, const char *const *words);
// "bsload BOOTSTRAP LOADER", with the same checks of both files before its
// question; brings the prompt back itself on every path.
void bsload_command(io_stream *out, const char *const *words);
// Sends the text as it is as a packet body; the reply is not shown (the packet
// traces show it).
void gdb_send_command(const char *text);
// What the bootstrap dialogue needs of vek's terminal: the host's serial speed,
// a change of it ("Changing host baud to ...", unflushed), and the busy mode.
// vek attaches them at start; without them the speed counts as 38400.
void download_attach_terminal(int32_t (*host_baud)(), void (*set_host_baud)(int32_t speed),
                              void (*set_busy)());

// "file NAME": checks that the program on the board is the one in the file (its
// checksum word and its address) and reads the file's symbols; with force, reads
// them at once. A file that cannot be read is refused before the board is asked.
// 1 when the command is done (the caller shows the prompt), 0 when it goes on
// with the board and brings the prompt back itself.
int file_command(io_stream *out, const char *name, int force);
