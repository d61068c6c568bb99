// The link as board_link_start sets it up: streams 0 and 2 reach the console
// through the terminal's filter (or not at all without one), stream 1 reaches
// the packet layer, whose reset calls the terminal's hook, and stream 1 never
// opens a window by itself.
#include <cctype>

#include "board_link.h"
#include "link_fixture.h"
#include "rpc.h"

namespace {

int board_command_ends = 0;

void leave_board_command()
{
    board_command_ends++;
}

void upper_case(int, const unsigned char *input, int length, unsigned char *output,
                int *output_length)
{
    for (int i = 0; i < length; i++)
        output[i] = (unsigned char)toupper(input[i]);
    *output_length = length;
}

std::string reset_frame()
{
    char checksum[3];
    snprintf(checksum, sizeof checksum, "%02X", gdb_checksum("R0,0:RESET"));
    return std::string("$R0,0:RESET#") + checksum;
}

} // namespace

TEST(BoardLink, StartWiresTheConsoleAndThePacketLayer)
{
    for (stream_filter filter : {upper_case, (stream_filter) nullptr}) {
        LinkSetup &link = link_setup();
        streams_reset();
        board_link_terminal terminal;
        terminal.console = &link.console.stream;
        terminal.console_filter = filter;
        terminal.leave_board_command = leave_board_command;
        board_link_start("tty", link.port, terminal);
        link.generation++;
        board_command_ends = 0;
        gdb_inhibit = 1; // the reset asks nothing of the board
        gdb_receive_debug = gdb_transmit_debug = 0;
        link.console.take();

        demux(sel(0) + "zero " + sel(2) + "two\n" + sel(1) + reset_frame() + sel(0));
        io_flush(&link.console.stream);
        EXPECT_EQ(link.console.take(), (filter ? "ZERO TWO\n" : "") + std::string(RPC_RESET_NOTICE));
        EXPECT_EQ(board_command_ends, 1) << "the reset frame reached the packet layer";
        ASSERT_NE(stream_window_of(1), nullptr);
        EXPECT_EQ(stream_window_of(1)->auto_open, 0);
        EXPECT_EQ(window_viewer_count(stream_window_of(1)), 0);

        gdb_inhibit = 0;
        rpc_attach_terminal(nullptr, nullptr, nullptr);
        rpc_attach_reset(nullptr);
    }
    fresh_link_setup();
    board_reads_now(link_setup().pty.master);
}
