/*
 * Connects the serial port's demultiplexed streams to their consumers and passes the terminal's
 * hooks to the packet layer and the notices.
 */
#include "board_link.h"

#include "board_mem.h"
#include "notice.h"
#include "rpc.h"

void board_link_start(const char *port_name, io_stream *port, const board_link_terminal &terminal)
{
    streams_init(port_name, port, terminal.console, 0, terminal.window_autoopen);
    if (terminal.console_filter != nullptr) {
        // Streams 0 and 2 reach the console only as output, through the terminal's filter.
        for (int stream : {0, 2}) {
            add_stream_viewer_output_only(stream, terminal.console);
            set_stream_filter(stream, terminal.console_filter, 0);
        }
    }
    // Stream 1 carries packets: its filter passes every byte to gdb_receive and reports zero bytes
    // to show, and its window never opens by itself.
    set_stream_filter(1, gdb_stream_filter, 0);
    set_stream_autoopen(1, 0);
    board_link_attach_terminal(terminal);
    rpc_attach_reset(board_after_reset);
    // The reader thread shows output only when there is a port and the terminal supplied the
    // permission hook.
    if (port != nullptr && terminal.reader_permitted != nullptr)
        streams_show_output_on_reader(terminal.reader_permitted, terminal.reader_pass_needed);
}

void board_link_attach_terminal(const board_link_terminal &terminal)
{
    rpc_attach_terminal(terminal.console, terminal.show_prompt, terminal.leave_board_command,
                        terminal.operation_busy);
    notice_attach(terminal.before_notice);
}

void gdb_stream_filter(int context, const unsigned char *input, int length,
                       unsigned char *output, int *output_length)
{
    gdb_receive(reinterpret_cast<const char *>(input), length);
    *output_length = 0;
}
