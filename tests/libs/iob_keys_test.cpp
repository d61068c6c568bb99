#include "iob_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The key bytes that pieces of terminal bytes give, each piece coming gap_ms
// after the one before and the terminal going quiet after the last, as the
// console reader takes them: it waits io_key_wait_ms for the rest of an
// unfinished sequence, and a quiet that long ends it.
std::string keys_of_pieces(const std::vector<std::string> &pieces, int gap_ms)
{
    io_key_decoder decoder;
    io_key_event events[3];
    std::string keys;
    auto take = [&](int n) {
        for (int i = 0; i < n; i++) {
            int byte = io_key_byte(events[i]);
            if (byte >= 0)
                keys.push_back((char)byte);
        }
    };
    for (size_t piece = 0; piece < pieces.size(); piece++) {
        int wait = io_key_wait_ms(&decoder);
        if (piece > 0 && wait > 0 && gap_ms >= wait)
            take(io_key_timeout(&decoder, events));
        for (unsigned char byte : pieces[piece])
            take(io_key_feed(&decoder, byte, events));
    }
    take(io_key_timeout(&decoder, events));
    return keys;
}

std::string keys_of(const std::string &terminal)
{
    return keys_of_pieces({terminal}, 0);
}

std::string repeated(const std::string &text, int n)
{
    std::string all;
    for (int i = 0; i < n; i++)
        all += text;
    return all;
}

struct sequence_case {
    const char *name;
    std::string terminal;
    std::string keys;
};

void PrintTo(const sequence_case &row, std::ostream *out)
{
    *out << row.name;
}

class IoKeysSequence : public testing::TestWithParam<sequence_case> {};

TEST_P(IoKeysSequence, GivesTheLineEditorsKeys)
{
    EXPECT_EQ(keys_of(GetParam().terminal), GetParam().keys) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    IoKeysTable, IoKeysSequence,
    testing::Values(
        sequence_case{"up", "\x1b[A", "\x10"}, sequence_case{"up_ss3", "\x1bOA", "\x10"},
        sequence_case{"down", "\x1b[B", "\x0e"}, sequence_case{"right", "\x1b[C", "\x06"},
        sequence_case{"left", "\x1bOD", "\x02"}, sequence_case{"home", "\x1b[H", "\x01"},
        sequence_case{"home_tilde", "\x1b[1~", "\x01"}, sequence_case{"home_rxvt", "\x1b[7~", "\x01"},
        sequence_case{"end", "\x1bOF", "\x05"}, sequence_case{"end_tilde", "\x1b[4~", "\x05"},
        sequence_case{"end_rxvt", "\x1b[8~", "\x05"}, sequence_case{"page_up", "\x1b[5~", "\x10"},
        sequence_case{"page_down", "\x1b[6~", "\x0e"}, sequence_case{"delete", "\x1b[3~", "\x04"},
        sequence_case{"ctrl_up", "\x1b[1;5A", "\x10"}, sequence_case{"shift_delete", "\x1b[3;2~", "\x04"},
        sequence_case{"insert", "\x1b[2~", ""}, sequence_case{"f1", "\x1bOP", ""},
        sequence_case{"f5", "\x1b[15~", ""}, sequence_case{"f12", "\x1b[24~", ""},
        sequence_case{"linux_f1", "\x1b[[A", ""}, sequence_case{"paste_start", "\x1b[200~", ""},
        sequence_case{"unknown_csi", "\x1b[?1;2c", ""}, sequence_case{"unknown_ss3", "\x1bOz", ""},
        sequence_case{"between_text", "ab\x1b[Dc\x1b[2~d", "ab\x02""cd"},
        sequence_case{"lone_esc", "\x1b", "\x1b"}, sequence_case{"meta_d", "\x1b" "d", "\x1b" "d"},
        sequence_case{"esc_then_arrow", "\x1b\x1b[A", "\x1b\x10"},
        sequence_case{"esc_bracket_typed", "\x1b[", "\x1b["},
        sequence_case{"cut_short", "\x1b[1;", ""},
        sequence_case{"control_breaks_off", "\x1b[1\x03", "\x03"},
        sequence_case{"esc_breaks_off", "\x1b[1\x1b[B", "\x0e"},
        sequence_case{"controls_pass", std::string("\x03\x11\r\x7f\x08", 5), std::string("\x03\x11\r\x7f\x08", 5)},
        sequence_case{"high_bytes_pass", "\xc3\xa9", "\xc3\xa9"},
        // Sequences of any length are dropped whole: a terminal's long replies,
        // and its control strings (OSC, DCS and the like) up to BEL or ESC "\".
        sequence_case{"runaway_dropped", "\x1b[" + std::string(40, '1') + "x", ""},
        sequence_case{"long_reply_dropped", "\x1b[" + repeated("1;", 20) + "R" + "a", "a"},
        sequence_case{"long_sequence_broken_off", "\x1b[" + std::string(40, '1') + "\x03", "\x03"},
        sequence_case{"osc_title_bel", "\x1b]0;hello\x07" "5", "5"},
        sequence_case{"osc_title_st", "\x1b]0;hello\x1b\\" "5", "5"},
        sequence_case{"osc_long", "\x1b]11;rgb:" + std::string(200, 'f') + "\x07z", "z"},
        sequence_case{"osc_holds_controls", "\x1b]0;a\rb\x03\x07" "c", "c"},
        sequence_case{"dcs_reply", "\x1bP1$r0m\x1b\\" "x", "x"},
        sequence_case{"apc_reply", "\x1b_Gi=1;OK\x1b\\" "x", "x"},
        sequence_case{"string_then_arrow", "\x1b]0;t\x1b[A", "\x10"},
        sequence_case{"string_cut_short", "\x1b]0;hel", ""},
        sequence_case{"string_cut_at_its_esc", "\x1b]0;hel\x1b", ""},
        // A control string begins with its introducer: cut there, it is dropped.
        sequence_case{"string_introducer_alone_dropped", "\x1b]", ""},
        sequence_case{"dcs_introducer_alone_dropped", "\x1bP", ""},
        sequence_case{"apc_introducer_alone_dropped", "\x1b_", ""},
        sequence_case{"ss3_introducer_typed", "\x1bO", "\x1bO"}),
    [](const testing::TestParamInfo<sequence_case> &info) { return std::string(info.param.name); });

TEST(IoKeys, ScanCodesWithoutCharacterGiveTheEditingBytes)
{
    const struct {
        int scan;
        int byte;
    } table[] = {{SCAN_HOME, 0x01}, {SCAN_UP, 0x10},     {SCAN_PAGE_UP, 0x10},   {SCAN_LEFT, 0x02},
                 {SCAN_RIGHT, 0x06}, {SCAN_END, 0x05},   {SCAN_DOWN, 0x0e},      {SCAN_PAGE_DOWN, 0x0e},
                 {SCAN_DELETE, 0x04}, {SCAN_INSERT, -1}, {SCAN_F1, -1},          {SCAN_F12, -1}};
    for (auto row : table)
        EXPECT_EQ(io_key_byte({0, (unsigned char)row.scan}), row.byte) << row.scan;
    EXPECT_EQ(io_key_byte({'a', SCAN_HOME}), 'a');
    EXPECT_EQ(io_key_byte({0xE9, 0}), 0xE9);
}

// The reader waits for the rest of whatever has begun, and not at all outside it.
TEST(IoKeys, TheWaitForTheRestFollowsWhatHasCome)
{
    const struct {
        std::string terminal;
        int wait;
    } table[] = {
        {"a", 0},
        {"\x1b", IO_KEY_WAIT_MS},
        {"\x1b[", IO_KEY_WAIT_MS},
        {"\x1bO", IO_KEY_WAIT_MS},
        {"\x1b[A", 0},
        {"\x1b[1;", IO_KEY_WAIT_MS},
        {"\x1b[[", IO_KEY_WAIT_MS},
        {"\x1b]0;ti\x1b", IO_KEY_WAIT_MS},
        {"\x1b]0;ti\x07", 0},
        {"\x1b_" + std::string(1000, 'x'), IO_KEY_WAIT_MS},
    };
    for (const auto &row : table) {
        io_key_decoder decoder;
        io_key_event events[3];
        for (unsigned char byte : row.terminal)
            io_key_feed(&decoder, byte, events);
        EXPECT_EQ(io_key_wait_ms(&decoder), row.wait) << testing::PrintToString(row.terminal);
    }
}

// A terminal's reply cut right after its ESC or its "ESC [", the rest coming
// over a network link some 55 to 150 ms later, is still no keys; a quiet of the
// whole wait makes the lone ESC a key, and ESC followed by a key is still that
// key's Alt form.
TEST(IoKeys, AReplyCutAfterItsEscapeGoesOnAcrossAGap)
{
    const std::string colour_reply = "]11;rgb:ffff/ffff/ffff\x07" "2\r";
    const struct {
        const char *what;
        std::vector<std::string> pieces;
        int gap_ms;
        std::string keys;
    } table[] = {
        {"OSC after ESC", {"1+\x1b", colour_reply}, 55, "1+2\r"},
        {"OSC after ESC", {"1+\x1b", colour_reply}, 80, "1+2\r"},
        {"OSC after ESC", {"1+\x1b", colour_reply}, 150, "1+2\r"},
        {"CSI after ESC", {"1+\x1b", "[1;5C2\r"}, 55, "1+\x06" "2\r"},
        {"CSI after ESC", {"1+\x1b", "[1;5C2\r"}, 150, "1+\x06" "2\r"},
        {"CSI after ESC [", {"1+\x1b[", "1;5C2\r"}, 55, "1+\x06" "2\r"},
        {"CSI after ESC [", {"1+\x1b[", "1;5C2\r"}, 80, "1+\x06" "2\r"},
        {"CSI after ESC [", {"1+\x1b[", "1;5C2\r"}, 150, "1+\x06" "2\r"},
        {"Alt-d", {"\x1b", "d"}, 150, "\x1b" "d"},
        {"ESC, then keys", {"1+\x1b", "[1;5C2\r"}, IO_KEY_WAIT_MS, "1+\x1b[1;5C2\r"},
        {"Alt-[, then keys", {"\x1b[", "1;5C"}, IO_KEY_WAIT_MS, "\x1b[1;5C"},
        {"ESC, then d", {"\x1b", "d"}, IO_KEY_WAIT_MS, "\x1b" "d"},
    };
    for (const auto &row : table)
        EXPECT_EQ(keys_of_pieces(row.pieces, row.gap_ms), row.keys)
            << row.what << ", " << row.gap_ms << " ms apart";
}

} // namespace
