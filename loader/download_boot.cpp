// kernelload, bsload and gdb_send: the dialogues with the board's bootstrap and
// raw packets (download.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "board_mem.h"
#include "download.h"
#include "download_parts.h"
#include "iob_wn.h"
#include "paths.h"
#include "rpc.h"
#include "vekpath.h"

namespace {

constexpr int32_t BOOTSTRAP_BAUD = 38400;
constexpr int BOOTSTRAP_RESEND_MS = 100;
constexpr int BOOTSTRAP_CHUNK_SIZE = 64;

int32_t (*terminal_host_baud)() = nullptr;
void (*terminal_set_host_baud)(int32_t) = nullptr;
void (*terminal_set_busy)() = nullptr;

// The image the dialogue in progress writes (the file read, and the name as
// the command received it, under which its download is announced), and its
// blocks laid out.
struct bootstrap_state {
    std::string image, name;
    load_block_list blocks, placed;
};
bootstrap_state boot;

void put_texts(io_stream *out, std::initializer_list<const char *> texts)
{
    for (const char *text : texts)
        io_puts(out, text);
}

void download_print_bootstrap_notice(io_stream *out)
{
    put_texts(out, {"This command only works if you've installed a bootstrap\n",
                    "in your eeprom.  If you currently are using a pre-0.981\n",
                    "kernel and haven't loaded a bootstrap with `bsload', please\n",
                    "locate instructions for loading the bootstrap first\n"});
}

void kernelload_usage(io_stream *out)
{
    put_texts(out, {"kernelload usage:\n", "kernelload kernelfile\n", "\n"});
    download_print_bootstrap_notice(out);
    io_flush(out);
}

void bsload_usage(io_stream *out)
{
    put_texts(out, {"bsload usage:\n", "bsload bootstrapfile loaderfile\n",
                    "This command loads a bootstrap into the EEPROM.\n",
                    "Only use this if you've been instructed to as part of upgrading\n",
                    "a pre-0.981 kernel\n"});
    io_flush(out);
}

int word_count(const char *const *words)
{
    int count = 0;
    while (words[count] != nullptr)
        count++;
    return count;
}

// Return (10 or 13) goes on, other keys are ignored; false at the end of input.
bool wait_for_return(io_stream *out)
{
    for (;;) {
        int key = io_getchar(out, -1);
        if (key < 0)
            return false;
        if (key == 10 || key == 13)
            return true;
    }
}

void free_images()
{
    load_blocks_free(&boot.blocks);
    load_blocks_free(&boot.placed);
}

// The words of the dialogues' continuations: a load's end (its result, below 0
// when it was aborted, else the Program's address) or a reply (its content not
// looked at), then the stream the dialogue talks on.
struct result_words {
    intptr_t result;
    io_stream *out;
};
result_words result_of(const intptr_t *args)
{
    return {args[0], (io_stream *)args[1]};
}
struct reply_out_words {
    const char *reply;
    io_stream *out;
};
reply_out_words reply_out_of(const intptr_t *args)
{
    return {(const char *)args[0], (io_stream *)args[1]};
}
// Either: the placeholder of the result or the reply, then out.
continuation *dialogue_step(continuation_fn step, io_stream *out)
{
    return make_continuation(step, 2, 0, out);
}

// The end of the image's load.
void bootstrap_download_done(const intptr_t *args)
{
    io_stream *out = result_of(args).out;
    download_chunk_size = download_default_chunk_size;
    free_images();
    io_puts(out, "Bootstrap download completed.\n");
    io_puts(out, "\nPlease reset or power-cycle board.\n");
    io_flush(out);
    rpc_show_prompt();
}

continuation *download_done(io_stream *out)
{
    return dialogue_step(bootstrap_download_done, out);
}

// The Program at its linked address and its Global Initializers right after
// it, in 64-byte writes, without the memory map.
void bootstrap_download_aout(io_stream *out)
{
    if (terminal_set_busy)
        terminal_set_busy();
    rpc_unblock();
    free_images();
    const char *image = boot.image.c_str();
    if (aout_read_blocks(out, image, &boot.blocks) != 1) {
        io_flush(out);
        printf("Could not open %s for input, load aborted\n", image);
        fflush(stdout);
        rpc_show_prompt();
        return;
    }
    if (!load_blocks_rom_layout(boot.blocks, &boot.placed, std::nullopt)) {
        io_printf(out, "%s has no program text to download, load aborted\n", image);
        io_flush(out);
        free_images();
        rpc_show_prompt();
        return;
    }
    load_blocks_free(&boot.blocks);
    download_chunk_size = BOOTSTRAP_CHUNK_SIZE;
    if (!load_blocks_download(out, boot.name.c_str(), boot.placed, download_done(out))) {
        // Refused with its message and the prompt.
        download_chunk_size = download_default_chunk_size;
        free_images();
    }
}

// The reply to "BS".
void bootstrap_synced(const intptr_t *args)
{
    io_stream *out = reply_out_of(args).out;
    rpc_resend_interval = rpc_resend_default;
    io_flush(out);
    if (strcmp(path_ext(boot.image.c_str()), "s19") != 0) {
        bootstrap_download_aout(out);
        return;
    }
    download_chunk_size = BOOTSTRAP_CHUNK_SIZE;
    io_puts(out, "Calling load command\n");
    io_flush(out);
    const char *words[] = {boot.image.c_str(), nullptr};
    load_command(out, words, LOAD_BOOTSTRAP, 0, download_done(out));
}

// "BS" until the bootstrap (or the loader) answers; Ctrl-C drops it.
void bootstrap_sync_start(io_stream *out, const std::string &image, const std::string &name)
{
    boot.image = image;
    boot.name = name;
    rpc_resend_interval = BOOTSTRAP_RESEND_MS;
    rpc_enqueue(0, "BS", dialogue_step(bootstrap_synced, out), 0);
}

// The end of the loader's load: the result is the loader's address, or below 0
// when its load was aborted (its messages and the prompt are out then, and the
// bootstrap load stops there).
void bsload_run_loader(const intptr_t *args)
{
    auto [result, out] = result_of(args);
    if (result < 0)
        return;
    auto address = (uint32_t)result;
    io_printf(out, "Running loader (at address 0x%x)\n", (unsigned)address);
    io_flush(out);
    board_call_function(-2, address, 0, nullptr, nullptr);
    bootstrap_sync_start(out, boot.image, boot.name);
}

void gdb_send_reply(const intptr_t *)
{
}

// Whether an image can go through the dialogue, looked at before the user is
// asked anything: it must be a regular file that can be read (path), and an
// a.out image's name must be one its download can announce (name: an S-record
// image is written without one, and its records must all be sound). Otherwise
// the reason is on out: false.
bool image_acceptable(io_stream *out, const std::string &path, const std::string &name)
{
    FILE *file = aout_open_input(out, path.c_str());
    if (file == nullptr) {
        io_printf(out, "Could not open %s for input, load aborted\n", path.c_str());
        io_flush(out);
        return false;
    }
    bool srecords = strcmp(path_ext(path.c_str()), "s19") == 0;
    bool sound = !srecords || download_srec_sound(out, path.c_str(), file);
    fclose(file);
    if (!sound)
        return false;
    if (!srecords && !mem_block_name_ok(name.c_str())) {
        io_printf(out,
                  "An image cannot be downloaded under the name \"%s\" (at most %d "
                  "characters, none of \":$#\"), load aborted\n",
                  name.c_str(), (int)MEM_BLOCK_NAME_MAX);
        io_flush(out);
        return false;
    }
    return true;
}

} // namespace

void download_attach_terminal(int32_t (*host_baud)(), void (*set_host_baud)(int32_t),
                              void (*set_busy)())
{
    terminal_host_baud = host_baud;
    terminal_set_host_baud = set_host_baud;
    terminal_set_busy = set_busy;
}

int kernelload_command(io_stream *out, const char *const *words)
{
    download_take_over();
    if (word_count(words) != 1) {
        kernelload_usage(out);
        return 0;
    }
    std::string kernel;
    if (cfg_find_under_root(words[0], 1, &kernel) != 1) {
        io_printf(out, "Can't find `%s'\n", words[0]);
        kernelload_usage(out);
        return 0;
    }
    if (!image_acceptable(out, kernel, words[0]))
        return 0;
    download_print_bootstrap_notice(out);
    io_puts(out, "Do you wish to download a new kernel at this time? (y/n) ");
    io_flush(out);
    if (!download_ask_yes_no(out)) {
        put_texts(out, {"No\n", "Kernel load aborted\n"});
        io_flush(out);
        return 0;
    }
    io_puts(out, "Yes\n");
    io_flush(out);
    rpc_unblock();
    io_drain_input(out);
    if (terminal_host_baud && terminal_set_host_baud && terminal_host_baud() != BOOTSTRAP_BAUD)
        terminal_set_host_baud(BOOTSTRAP_BAUD);
    io_puts(out, "\nPlease turn off the processor board and press RETURN\n");
    io_flush(out);
    if (!wait_for_return(out)) {
        io_puts(out, "Kernel load aborted\n");
        io_flush(out);
        return 0;
    }
    put_texts(out, {"Please turn the processor board back on.\n",
                    "Download will start when vek has synchronized with the bootstrap\n"});
    io_flush(out);
    bootstrap_sync_start(out, kernel, words[0]);
    return 1;
}

void bsload_command(io_stream *out, const char *const *words)
{
    download_take_over();
    if (word_count(words) != 2) {
        bsload_usage(out);
        rpc_show_prompt();
        return;
    }
    for (int i = 0; i < 2; i++) {
        if (!file_exists(words[i])) {
            io_printf(out, "Can't find file `%s'\n", words[i]);
            bsload_usage(out);
            rpc_show_prompt();
            return;
        }
    }
    char *base = path_basename(words[1]);
    std::string loader_name = base ? base : "";
    free(base);
    if (!image_acceptable(out, words[0], words[0]) ||
        !image_acceptable(out, words[1], loader_name)) {
        rpc_show_prompt();
        return;
    }
    put_texts(out, {"This command loads a bootstrap into your EEPROM\n",
                    "If your EEPROM already has a bootstrap, you shouldn't need to do this.\n",
                    "\r\n",
                    "If you a kernel version 0.980 or earlier, you are not currently using\n",
                    "a bootstrap in your EEPROM, and will need to install a bootstrap\n",
                    "in order to upgrade your kernel.\n",
                    "\n",
                    "Warning:  Don't turn your board off during this download, and\n",
                    "do not attempt this download over a radio modem.  If the download fails\n",
                    "your EEPROMs may no longer boot, and you'll need to get replacements\n",
                    "\n"});
    io_puts(out, "Do you wish to download a boostrap at this time? (y/n) ");
    io_flush(out);
    if (!download_ask_yes_no(out)) {
        put_texts(out, {"No\n", "Bootstrap load aborted\n"});
        io_flush(out);
        rpc_show_prompt();
        return;
    }
    io_puts(out, "Yes\n");
    io_flush(out);
    rpc_unblock();
    rpc_enqueue(0, "K", nullptr, 0);
    boot.image = boot.name = words[0];
    const char *loader[] = {words[1], nullptr};
    load_command(out, loader, LOAD_BOOTSTRAP, 0, dialogue_step(bsload_run_loader, out));
}

void gdb_send_command(const char *text)
{
    rpc_unblock();
    rpc_enqueue(0, text, make_continuation(gdb_send_reply, 1, 0), 0);
}
