#include "board.h"

#include "board_memory.h"
#include "board_text.h"
#include "bootstrap.h"
#include "builtins.h"
#include "byteorder.h"
#include "cpu.h"
#include "event_loop.h"
#include "frame_codec.h"
#include "kernel_shell.h"
#include "map_file.h"
#include "processes.h"
#include "reply_cache.h"
#include "request_log.h"
#include "requests.h"
#include "serial_line.h"
#include "stream_mux.h"
#include "stream_stats.h"
#include "transmit.h"

static mux_decoder decoder;
static frame_assembler assembler;
static int window_timer = 0; // the bootstrap's wait for "BS" after a power-on

// What a restart and a power cycle both end: the line's state, held and cached
// replies, the processes.
static void stop_everything()
{
    loop_cancel_timer(window_timer);
    window_timer = 0;
    mux_decoder_init(&decoder, 0);
    frame_assembler_init(&assembler);
    transmit_reset();
    cache_clear();
    request_reset();
    proc_clear();
}

// The kernel starts, on a board whose power is on, with what an image the
// bootstrap took left for it.
static void boot_kernel()
{
    stop_everything();
    kshell_reset(loop_now());
    line_fix_speed(0); // the kernel starts on the host's speed
    transmit_set_power(true);
    boot_image_left left = boot_kernel_started();
    if (left.written)
        builtin_load_code(); // whatever the image wrote there, the table is the kernel's
    if (!left.kernel_name.empty()) // from a frame's body, so it holds no frame character
        request_set_kernel_name(left.kernel_name);
}

// The vector table's first two words: the stack of the kernel and its entry.
static void load_rom(const board_layout &layout)
{
    builtin_load_code();
    for (const map_block &b : layout.blocks) {
        if (b.type == MB_VECTOR_TABLE && b.device == MB_DEV_ROM && b.size >= 8) {
            unsigned char words[8];
            put_u32_be(words, layout.stacks_start + layout.stacks_size);
            put_u32_be(words + 4, builtin_table_start());
            memory_load(b.start, words, 8);
        }
    }
}

std::string board_start(const board_settings &settings)
{
    board_layout layout;
    std::string why = settings.map_path.empty()
                          ? mapfile_parse(mapfile_default_text(), "default map", &layout)
                          : mapfile_read(settings.map_path, &layout);
    if (!why.empty())
        return why;
    mapfile_install(layout);
    if (memory_device_at(builtin_table_start()) != MB_DEV_ROM ||
        memory_device_at(builtin_table_end() - 1) != MB_DEV_ROM)
        return "the map puts no ROM under the function table (" +
               hex_word(builtin_table_start(), 6) + "-" + hex_word(builtin_table_end() - 1, 6) + ")";
    load_rom(layout);
    why = cpu_map_memory();
    if (!why.empty())
        return why;
    why = request_set_kernel_name(settings.kernel_name);
    if (!why.empty())
        return why;
    loop_set_work(proc_run_slice);
    proc_set_stacks(layout.stacks_start, layout.stacks_size);
    reqlog_set_epoch(loop_now());
    boot_kernel();
    return "";
}

static void packet_bytes(const std::string &bytes)
{
    std::vector<frame_outcome> outcomes;
    frame_feed(&assembler, bytes, &outcomes);
    for (const frame_outcome &o : outcomes) {
        frame_request request;
        std::string reason;
        switch (o.kind) {
        case FRAME_COMPLETE: reason = frame_parse_request(o.text, &request); break;
        case FRAME_TOO_LONG: reason = "too-long"; break;
        case FRAME_RESTARTED: reason = "restarted"; break;
        case FRAME_NOISE: reason = "noise"; break;
        }
        if (reason.empty())
            request_handle(request);
        else
            reqlog_rejected(reason, o.text);
    }
}

void board_receive(const std::string &bytes)
{
    if (!boot_hears(line_host_speed()) || !line_in_step()) {
        reqlog_rejected(boot_current() == BOOT_OFF ? "off" : "speed", bytes);
        return;
    }
    mux_decoded decoded;
    mux_decode(&decoder, bytes, &decoded);
    // A host selects a stream before anything else it sends, and one that has just
    // been started has seen no selection of the board's: the board's next output
    // selects its stream again, or that host would drop it unheard.
    if (decoded.selected)
        transmit_reset();
    for (int code : decoded.bad_escapes)
        reqlog_rejected("escape", std::string{(char)MUX_ESCAPE, (char)code});
    for (const mux_run &run : decoded.runs) {
        stats_add_in(run.stream, run.bytes.size());
        if (run.stream == 1)
            packet_bytes(run.bytes);
        else if (run.stream == 0 && boot_current() == BOOT_KERNEL)
            kshell_receive(run.bytes);
        else
            reqlog_stream(run.stream, "keys", run.bytes);
    }
}

void board_restart()
{
    map_forget_ram_programs();
    boot_kernel();
    transmit_report(0, "RESET");
}

void board_power_off()
{
    stop_everything();
    map_forget_ram_programs();
    boot_power_off();
    transmit_set_power(false);
}

std::string board_power_on(uint64_t window_ms)
{
    if (boot_current() != BOOT_OFF)
        return "the board is on";
    stop_everything();
    boot_power_on();
    transmit_set_power(true);
    window_timer = loop_add_timer(window_ms, [] {
        window_timer = 0;
        if (boot_current() == BOOT_WAITING)
            board_restart();
    });
    return "";
}
