// The file command (download.h): the program's Executable block in the board's
// memory map, the checksum word of its crt0 struct read from board memory, both
// compared with the executable on the host before its symbols are read.
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>

#include "aout_format.h"
#include "board_mem.h"
#include "download.h"
#include "download_parts.h"
#include "iob_wn.h"
#include "paths.h"
#include "rpc.h"
#include "symread.h"
#include "vekpath.h"

namespace {

struct file_state : download_operation {
    std::string base, path;
    mem_block_list blocks;
    uint32_t start = 0;
    symread_place place = SYMREAD_PLACE_UNKNOWN; // of the block found
};
file_state checking;

// The program's symbols, kept until it goes off the board (symread_keep). The
// kernel's are no program's: they stay whatever goes.
void read_symbols(io_stream *out, const std::string &path, const std::string &program,
                  symread_place place)
{
    std::error_code failed;
    std::string kernel = download_kernel_path();
    if (!kernel.empty() && std::filesystem::equivalent(path, kernel, failed)) {
        symread_file_kernel(out, path.c_str());
        return;
    }
    download_listen_reset();
    symread_undo undo;
    if (symread_file_undoable(out, path.c_str(), &undo) == 0)
        symread_keep(program, place, &undo);
}

void file_end(const char *message)
{
    if (message != nullptr) {
        io_puts(checking.out, message);
        io_flush(checking.out);
    }
    mem_block_list_free(&checking.blocks);
    rpc_show_prompt();
}

// Reply to the read of the checksum word: (reply, operation).
void file_compare_checksum(const intptr_t *args)
{
    auto [reply, operation] = reply_of(args);
    if (operation != checking.operation)
        return;
    io_stream *out = checking.out;
    uint32_t board_word, checksum, entry;
    if (!board_read_value(reply, 4, &board_word)) {
        io_printf(out, "The board did not give the checksum word at 0x%X (\"%s\"), aborting\n",
                  (unsigned)(checking.start + CRT0_CHECKSUM_WORD), reply);
    } else if (aout_read_entry_and_checksum(out, checking.path.c_str(), &checksum, &entry)) {
        if (board_word != checksum)
            io_printf(out,
                      "Checksum mismatch indicates version skew, aborting (use load instead)\n"
                      "\t(host %lx, target %lx)\n",
                      (unsigned long)checksum, (unsigned long)board_word);
        else if (checking.start != entry)
            io_printf(out, "Address mismatch (host %lx, target %lx), aborting\n",
                      (unsigned long)entry, (unsigned long)checking.start);
        else
            read_symbols(out, checking.path, checking.base, checking.place);
    }
    file_end(nullptr);
}

// End of the walk for the program's Executable blocks: (operation).
void file_check_loaded(const intptr_t *args)
{
    if (!download_current(checking, args))
        return;
    if (checking.blocks.empty()) {
        file_end("No matching file loaded, aborting\n");
        return;
    }
    if (checking.blocks.size() > 1) {
        file_end("Multiple matching files loaded, aborting\n");
        return;
    }
    checking.start = checking.blocks[0].start;
    checking.place = checking.blocks[0].device == MB_DEV_EEPROM ? SYMREAD_EEPROM : SYMREAD_RAM;
    mem_block_list_free(&checking.blocks);
    board_read_memory(0, checking.start + CRT0_CHECKSUM_WORD, 4,
                      make_continuation(file_compare_checksum, 2, 0, checking.operation));
}

} // namespace

int file_command(io_stream *out, const char *name, int force)
{
    std::string path;
    if (!cfg_find_in_search_path(name, &path)) {
        io_printf(out, "Could not find %s\n", name);
        io_flush(out);
        return 1;
    }
    char *base = path_basename(name);
    std::string base_name = base ? base : "";
    free(base);
    if (force) {
        // Read without asking the board: where the program is, is not known.
        read_symbols(out, path, base_name, SYMREAD_PLACE_UNKNOWN);
        return 1;
    }
    if (!mem_block_name_ok(base_name.c_str())) {
        io_printf(out, "No program on the board can be named \"%s\"\n", base_name.c_str());
        io_flush(out);
        return 1;
    }
    uint32_t checksum, entry; // read again once the board has answered
    if (!aout_read_entry_and_checksum(out, path.c_str(), &checksum, &entry))
        return 1; // nothing to compare the board's copy with
    download_take_over();
    mem_block_list_free(&checking.blocks);
    download_operation_begin(&checking, out);
    checking.base = base_name;
    checking.path = path;
    rpc_unblock();
    mem_block_query_by_name(checking.base.c_str(), MB_EXECUTABLE, MB_ANY, &checking.blocks,
                            download_next(checking, file_check_loaded));
    return 0;
}
