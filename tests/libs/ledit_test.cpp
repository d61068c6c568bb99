/*
 * Tests a line editor that is fed one key at a time through ledit_key and edits a caller's buffer
 * in place. The Ledit fixture swaps the editor's bell, prompt and redisplay hooks for capturing
 * functions that append to a shared string and count bells, and puts the default hooks back after
 * each test. Keys are written as short scripts decoded by keys(), and a history is built first by
 * typing lines and Return. Table-driven cases then check the buffer, cursor, last result and bell
 * count. Other tests check the exact redisplay bytes, the 50-line history, the marking of cut
 * lines, buffer bounds and the default hooks on a loopback stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_test_support.h"
#include "iob_wn.h"
#include "ledit.h"

// The hooks below send what the default hooks would send to the stream (the bell,
// the prompt, the update by difference) into a string instead.
static std::string screen;
// Incremented by capture_ding; SetUp and accept_lines reset it so each check counts only the bells
// its own keys caused.
static int bells;

// The bell is also appended to the screen, so the step tests see where it falls among the
// redisplay bytes.
static void capture_ding(line_editor *)
{
    screen += '\a';
    bells++;
}

static void capture_prompt(line_editor *ed)
{
    screen += ed->prompt;
}

// Appends whatever ledit_redisplay_text computed for this update, so each step's bytes can be
// compared exactly.
static void capture_redisplay(line_editor *ed)
{
    screen += ledit_redisplay_text(ed);
}

// Key scripts: plain characters stand for themselves, {^X} is a control key,
// {ESC} and {DEL} the bytes 0x1B and 0x7F.
static std::string keys(const std::string &script)
{
    std::string out;
    for (size_t i = 0; i < script.size(); i++) {
        if (script[i] != '{') {
            out += script[i];
            continue;
        }
        // Every '{' needs a matching '}' further on; the name is the text between them.
        size_t close = script.find('}', i);
        std::string name = script.substr(i + 1, close - i - 1);
        if (name == "ESC")
            out += '\x1b';
        else if (name == "DEL")
            out += '\x7f';
        else if (name.size() == 2 && name[0] == '^')
            out += (char)(name[1] - 64);
        else
            ADD_FAILURE() << "bad key name " << name;
        // Leaves i on the '}', so the loop's i++ resumes after it.
        i = close;
    }
    return out;
}

class Ledit : public testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are globals, so they are set before ledit_init, and the screen is cleared
        // afterwards so it holds only what the test itself causes.
        ledit_ding = capture_ding;
        ledit_show_prompt = capture_prompt;
        ledit_redisplay = capture_redisplay;
        // No stream is given and stdout becomes the editor's out_file; the capturing hooks collect
        // the output instead.
        ledit_init(&ed, nullptr, stdout);
        screen.clear();
        bells = 0;
    }

    void TearDown() override
    {
        // Restoring the defaults keeps later tests, such as the LeditStream one that relies on the
        // real hooks, from inheriting the capture.
        ledit_ding = ledit_ding_default;
        ledit_show_prompt = ledit_show_prompt_default;
        ledit_redisplay = ledit_redisplay_default;
    }

    void begin(const char *text = "")
    {
        // The editor works on this fixture buffer in place; ledit_begin_line shows the prompt and
        // any text already there and puts the cursor at its end.
        strcpy(buffer, text);
        ledit_begin_line(&ed, "vek> ", buffer);
    }

    // Feeds every key; the result is that of the last one.
    int type(const std::string &raw)
    {
        int result = 0;
        // Taking each byte as unsigned char lets keys above 0x7F arrive as 128..255 rather than as
        // negative values.
        for (unsigned char key : raw)
            result = ledit_key(&ed, key);
        // Per the cases: 1 means the line was accepted, -1 means ^C interrupted it, 0 means
        // editing goes on.
        return result;
    }

    // Each line must be accepted (result 1) to become history; the screen and bell count are reset
    // afterwards so a case sees only its own keys.
    void accept_lines(const std::vector<std::string> &lines)
    {
        for (const std::string &text : lines) {
            begin();
            ASSERT_EQ(type(text + "\r"), 1) << text;
        }
        screen.clear();
        bells = 0;
    }

    line_editor ed;
    // Room well beyond the longest line, so the 1023-character strcpy in
    // ThousandCharacterInputStaysInItsBuffer still fits.
    char buffer[1024] = {};
};

// One scripted case: lines accepted first as history, the keys, and the expected buffer, cursor,
// result of the last key and bell count.
struct key_case {
    const char *what;
    std::vector<std::string> history;
    std::string script;
    std::string line;
    int cursor;
    int result;
    int bells;
};

TEST_F(Ledit, KeyScripts)
{
    // Five ^U give 256 x's rather than 4^5 = 1024: four ^U already make 256 and the fifth raises
    // it no further.
    const std::string x256(256, 'x');
    const key_case cases[] = {
        // inserting and moving
        {"plain text", {}, "abc", "abc", 3, 0, 0},
        {"insert in the middle", {}, "ac{^B}b", "abc", 2, 0, 0},
        {"^A and ^E", {}, "abc{^A}x{^E}y", "xabcy", 5, 0, 0},
        {"^B at the start rings", {}, "ab{^A}{^B}", "ab", 0, 0, 1},
        {"^F at the end rings", {}, "ab{^F}", "ab", 2, 0, 1},
        {"^F moves right", {}, "abc{^A}{^F}{^F}", "abc", 2, 0, 0},
        {"a key without a meaning rings", {}, "ab{^G}{^I}{^X}", "ab", 2, 0, 3},
        {"a byte above 0x7F rings", {}, "a\xC1\x80", "a", 1, 0, 2},
        // deleting, kill and yank
        {"^D deletes under the cursor", {}, "abc{^A}{^D}", "bc", 0, 0, 0},
        {"^D at the end rings", {}, "abc{^D}", "abc", 3, 0, 1},
        {"^H deletes before the cursor", {}, "abc{^H}", "ab", 2, 0, 0},
        {"DEL deletes before the cursor", {}, "abc{^B}{DEL}", "ac", 1, 0, 0},
        {"^H at the start rings", {}, "{^H}", "", 0, 0, 1},
        {"^K cuts at the cursor", {}, "hello world{^A}{^F}{^F}{^F}{^F}{^F}{^K}", "hello", 5, 0, 0},
        {"^K at the end changes nothing", {}, "ab{^K}", "ab", 2, 0, 0},
        {"nothing is kept to yank: ^Y rings", {}, "hello{^A}{^K}{^Y}", "", 0, 0, 1},
        // interrupting and accepting
        {"^C empties the line", {}, "abc{^B}{^C}", "", 0, -1, 0},
        {"editing goes on after ^C", {}, "ab{^C}cd", "cd", 2, 0, 0},
        {"^J accepts, cursor at the end", {}, "abc{^B}{^J}", "abc", 3, 1, 0},
        {"^M accepts", {}, "x{^M}", "x", 1, 1, 0},
        {"an empty line is accepted", {}, "{^M}", "", 0, 1, 0},
        // repeat count
        {"^U x inserts four", {}, "{^U}x", "xxxx", 4, 0, 0},
        {"the count lasts one key", {}, "{^U}xy", "xxxxy", 5, 0, 0},
        {"^U ^U ^F moves 16", {}, "abcdefghijklmnopqrst{^A}{^U}{^U}{^F}", "abcdefghijklmnopqrst", 16, 0, 0},
        {"^U ^U ^F stops at the end, one bell", {}, "abcdef{^A}{^U}{^U}{^F}", "abcdef", 6, 0, 1},
        {"^U five times is 256", {}, "{^U}{^U}{^U}{^U}{^U}x", x256, 256, 0, 0},
        {"^U ^H stops at the start", {}, "ab{^U}{^H}", "", 0, 0, 1},
        {"^U ^C interrupts", {}, "ab{^U}{^C}", "", 0, -1, 0},
        {"^U ^M accepts once", {}, "ab{^U}{^M}", "ab", 2, 1, 0},
        // meta
        {"M-d deletes the next word", {}, "foo, bar baz{^A}{^F}{^F}{^F}{ESC}d", "foo baz", 3, 0, 0},
        {"M-D deletes the next word", {}, "foo, bar baz{^A}{^F}{^F}{^F}{ESC}D", "foo baz", 3, 0, 0},
        {"M-d at the end does nothing", {}, "abc{ESC}d", "abc", 3, 0, 0},
        {"M-^H deletes the previous word", {}, "foo bar, {ESC}{^H}", "foo ", 4, 0, 0},
        {"M-DEL deletes the previous word", {}, "foo bar, {ESC}{DEL}", "foo ", 4, 0, 0},
        {"M-DEL from the middle", {}, "one two{^B}{^B}{ESC}{DEL}", "one wo", 4, 0, 0},
        {"M-^H at the start does nothing", {}, "abc{^A}{ESC}{^H}", "abc", 0, 0, 0},
        {"the 8-bit byte acts like ESC d", {}, "ab cd{^A}\xE4", " cd", 0, 0, 0},
        {"^U M-d deletes four words", {}, "a b c d e{^A}{^U}{ESC}d", " e", 0, 0, 0},
        {"ESC x rings", {}, "ab{ESC}x", "ab", 2, 0, 1},
        {"ESC ESC rings", {}, "ab{ESC}{ESC}", "ab", 2, 0, 1},
        {"the meta flag lasts one key", {}, "ab{ESC}xd", "abd", 3, 0, 1},
        {"ESC [ D is left", {}, "ab{ESC}[D", "ab", 1, 0, 0},
        {"ESC [ C is right", {}, "ab{^A}{ESC}[C", "ab", 1, 0, 0},
        {"ESC [ then another key is that key", {}, "ab{ESC}[x", "abx", 3, 0, 0},
        {"^U ESC [ D moves four left", {}, "abcdef{^U}{ESC}[D", "abcdef", 2, 0, 0},
        // quote
        {"^Q DEL inserts 0x7F", {}, "a{^Q}{DEL}", "a\x7f", 2, 0, 0},
        {"^Q ^A rings", {}, "a{^Q}{^A}", "a", 1, 0, 1},
        {"^Q ^M rings and does not accept", {}, "a{^Q}{^M}", "a", 1, 0, 1},
        {"^Q ^C rings and does not interrupt", {}, "a{^Q}{^C}", "a", 1, 0, 1},
        {"^Q ^U rings, no repeat follows", {}, "{^Q}{^U}x", "x", 1, 0, 1},
        {"^U ^Q x inserts four", {}, "{^U}{^Q}x", "xxxx", 4, 0, 0},
        {"^Q ! is not a recall", {"prev"}, "!{^Q}!", "!!", 2, 0, 0},
        {"^Q space is not a search", {"abc"}, "!a{^Q} ", "!a ", 3, 0, 0},
        // history up and down
        {"^P three times reaches the oldest", {"one", "two", "three"}, "{^P}{^P}{^P}", "one", 3, 0, 0},
        {"a fourth ^P rings", {"one", "two", "three"}, "{^P}{^P}{^P}{^P}", "one", 3, 0, 1},
        {"^N after the first ^P rings", {"one", "two", "three"}, "{^P}{^N}", "three", 5, 0, 1},
        {"^N comes back", {"one", "two", "three"}, "{^P}{^P}{^P}{^N}", "two", 3, 0, 0},
        {"^P replaces what was typed", {"ls"}, "abcdef{^P}", "ls", 2, 0, 0},
        {"^P on an empty history rings", {}, "ab{^P}", "ab", 2, 0, 1},
        {"ESC [ A is ^P", {"ls"}, "{ESC}[A", "ls", 2, 0, 0},
        {"ESC [ B is ^N", {"a", "b", "c"}, "{ESC}[A{ESC}[A{ESC}[B", "c", 1, 0, 0},
        {"^U ^P goes back four", {"1", "2", "3", "4", "5"}, "{^U}{^P}", "2", 1, 0, 0},
        {"an empty line is not stored", {"a", ""}, "{^P}{^P}", "a", 1, 0, 1},
        {"a repeated line is stored twice", {"a", "a"}, "{^P}{^P}{^P}", "a", 1, 0, 1},
        {"a recalled line edited and accepted", {"ls"}, "{^P} -l{^M}", "ls -l", 5, 1, 0},
        // history recall with ! and search with space
        {"! on an empty line is inserted", {"prev"}, "!", "!", 1, 0, 0},
        {"!! recalls the newest line", {"echo 1", "echo 2"}, "!!", "echo 2", 6, 0, 0},
        {"!! with no history rings", {}, "!!", "!", 1, 0, 1},
        {"! after other text is inserted", {"x"}, "a!!", "a!!", 3, 0, 0},
        {"! with the cursor before it is inserted", {"x"}, "!{^A}!", "!!", 1, 0, 0},
        {"space searches the newest match", {"echo 1", "echo 2"}, "!ec ", "echo 2", 6, 0, 0},
        {"space finds an older match", {"echo 1", "ls"}, "!ec ", "echo 1", 6, 0, 0},
        {"no match: the space is inserted", {"echo 1", "echo 2"}, "!xy ", "!xy ", 4, 0, 0},
        {"! alone then space: the newest", {"a", "b"}, "! ", "b", 1, 0, 0},
        {"no history: the space is inserted", {}, "!ab ", "!ab ", 4, 0, 0},
        {"a line holding a space takes a plain space", {"a bc"}, "!a{^Q} b ", "!a b ", 5, 0, 0},
        {"space before the end is inserted", {"echo 1"}, "!ec{^B} ", "!e c", 3, 0, 0},
        {"^P goes on from the line found", {"echo 1", "ls", "echo 2"}, "!ls {^P}", "echo 1", 6, 0, 0},
        {"search then ^N rings", {"echo 1", "ls"}, "!ec {^N}", "ls", 2, 0, 0},
        // the length limit
        {"the 1000th character rings", {}, std::string(1000, 'q'), std::string(999, 'q'), 999, 0, 1},
    };
    // ledit_init empties the history (see InitEmptiesTheHistory), so no case sees lines accepted
    // by an earlier one.
    for (const key_case &c : cases) {
        SCOPED_TRACE(c.what);
        ledit_init(&ed, nullptr, stdout);
        accept_lines(c.history);
        begin();
        // Only the last key's result is compared, so a case ending in ^M expects 1 even after many
        // keys that returned 0.
        int result = type(keys(c.script));
        EXPECT_EQ(std::string(buffer), c.line);
        EXPECT_EQ(ed.cursor, c.cursor);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(bells, c.bells);
    }
}

// Exactly what reaches the terminal, step by step, over a short session.
TEST_F(Ledit, RedisplaySendsOnlyTheDifference)
{
    // A group of keys and the exact bytes the redisplay must emit for them.
    struct step {
        const char *script;
        std::string bytes;
    };
    // After "a much longer line" (18 characters) the cursor is at column 18; ^P recalls "abXd",
    // which shares only the leading 'a', so it backs 17, writes "bXd", blanks the 14 leftover
    // columns (18 - 4) and backs 14 to the new end.
    const std::string back17(17, '\b'), blank14(14, ' '), back14(14, '\b');
    // Traced: ^H removes 'c' from "abcdef" leaving "abdef" with the cursor at 2; X gives "abXdef";
    // after ^A, ^U ^F moves four right by rewriting "abXd"; ^K then cuts "ef", so two blanks and
    // two backspaces erase it.
    const step first_line[] = {
        {"abcdef", "abcdef"},
        {"{^B}{^B}{^B}", "\b\b\b"},
        {"{^H}", "\bdef \b\b\b\b"},             // the rest once, a blank, back to the cursor
        {"X", "Xdef\b\b\b"},
        {"{^E}", "def"},
        {"{^A}", "\b\b\b\b\b\b"},
        {"{^B}", "\a"},                           // the bell, then nothing to redraw
        {"{^U}{^F}", "abXd"},
        {"{^K}", "  \b\b"},                       // erase what was beyond the new end
        {"{^M}", ""},
    };
    begin();
    EXPECT_EQ(screen, "vek> ");
    std::string session = screen;
    for (const step &s : first_line) {
        screen.clear();
        type(keys(s.script));
        EXPECT_EQ(screen, s.bytes) << s.script;
        session += screen;
    }
    // The whole first session as one byte stream, prompt included, which is what the terminal
    // would receive in order.
    EXPECT_EQ(session, "vek> abcdef\b\b\b\bdef \b\b\b\bXdef\b\b\bdef\b\b\b\b\b\b\aabXd  \b\b");
    EXPECT_EQ(std::string(buffer), "abXd");

    // For ^C the cursor is at the end of "abXd", so it backs 4, blanks 4 and backs 4 again.
    const step second_line[] = {
        {"a much longer line", "a much longer line"},
        {"{^P}", back17 + "bXd" + blank14 + back14},
        {"{^C}", "\b\b\b\b    \b\b\b\b"},
    };
    screen.clear();
    // "abXd" was accepted above and is now the history's newest line, which the ^P step recalls.
    begin();
    EXPECT_EQ(screen, "vek> ");
    for (const step &s : second_line) {
        screen.clear();
        type(keys(s.script));
        EXPECT_EQ(screen, s.bytes) << s.script;
    }
}

// The control byte 0x01 is drawn as "^A", two columns wide; the cursor starts at column 4 after
// "a^Ab".
TEST_F(Ledit, ControlCharactersTakeTwoColumns)
{
    begin("a\x01" "b");
    EXPECT_EQ(screen, "vek> a^Ab");
    // ^B over 'b' is one backspace, over "^A" two; ^D on the control byte redraws "b" and blanks
    // the two freed columns, then backs 3; ^Q DEL inserts 0x7F, drawn as the raw byte in one
    // column.
    const std::pair<const char *, const char *> steps[] = {
        {"{^B}", "\b"}, {"{^B}", "\b\b"}, {"{^D}", "b  \b\b\b"}, {"{^Q}{DEL}", "\x7f" "b\b"},
    };
    for (auto [script, bytes] : steps) {
        screen.clear();
        type(keys(script));
        EXPECT_EQ(screen, bytes) << script;
    }
    EXPECT_EQ(std::string(buffer), "a\x7f" "b");
}

TEST_F(Ledit, TextAlreadyInTheBufferIsShownAndEdited)
{
    begin("\xE1z");                       // bit 7 is cleared on display
    EXPECT_EQ(screen, "vek> az");
    EXPECT_EQ(ed.cursor, 2);
    begin("x\x80y");                      // 0x80 without bit 7 ends the line
    EXPECT_EQ(std::string(buffer), "x");
    EXPECT_EQ(ed.cursor, 1);
    // The first ^H deletes 'x', the second finds the cursor at the start and rings.
    EXPECT_EQ(type(keys("{^H}{^H}")), 0);
    EXPECT_EQ(bells, 1);
}

// Of 51 accepted lines only the newest 50, cmd102 to cmd151, are kept: fifty ^P walk back to
// cmd102 without a bell.
TEST_F(Ledit, FiftyFirstLineReplacesTheFirst)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 51; i++)
        lines.push_back("cmd" + std::to_string(100 + i));
    accept_lines(lines);
    begin();
    for (int i = 51; i >= 2; i--) {
        type(keys("{^P}"));
        ASSERT_EQ(std::string(buffer), "cmd" + std::to_string(100 + i));
    }
    type(keys("{^P}"));                   // round again to the newest
    EXPECT_EQ(std::string(buffer), "cmd151");
    // From the newest line ^N goes on to the oldest kept, cmd102, and rings nothing, unlike the
    // shorter histories in the cases.
    type(keys("{^N}"));
    EXPECT_EQ(std::string(buffer), "cmd102");
    EXPECT_EQ(bells, 0);

    begin();                              // the search stops before the oldest line
    type("!cmd102 ");
    EXPECT_EQ(std::string(buffer), "!cmd102 ");
    // cmd103 lies inside the searched range, so the space finds it and replaces the typed text.
    begin();
    type("!cmd103 ");
    EXPECT_EQ(std::string(buffer), "cmd103");
}

TEST_F(Ledit, InitEmptiesTheHistory)
{
    accept_lines({"one"});
    // A temporary file shows that ledit_init stores the out_file it is given.
    FILE *out = tmpfile();
    ledit_init(&ed, nullptr, out);
    EXPECT_EQ(ed.out_file, out);
    begin();
    type(keys("{^P}"));
    EXPECT_EQ(std::string(buffer), "");
    // The line accepted before ledit_init is gone: ^P finds nothing and rings.
    EXPECT_EQ(bells, 1);
    fclose(out);
}

// A key refused because the line is full leaves the line cut: accepted, it is
// marked so and not kept in the history. Only a line emptied or replaced whole is
// whole again; deleting from a cut line does not bring back what it lost.
TEST_F(Ledit, AFullLineThatLostKeysIsMarkedCut)
{
    // A line of exactly LEDIT_MAX_LINE characters fits with nothing lost.
    const std::string full(LEDIT_MAX_LINE, '1');
    accept_lines({"older"});
    // For the repeated key, full.substr(3) leaves room for three characters, and ^U 2 asks for
    // four, so the line is cut.
    const struct {
        const char *what;
        std::string script;
        int overflowed;
    } cases[] = {
        {"full, nothing lost", full, 0},
        {"one key too many", full + "2", 1},
        {"a quoted key too many", full + keys("{^Q}2"), 1},
        {"a repeated key that does not fit", full.substr(3) + keys("{^U}2"), 1},
        {"deleting after the loss", full + "2" + keys("{^H}{^H}"), 1},
        {"^C empties it", full + "2" + keys("{^C}") + "3", 0},
        {"^P replaces it", full + "2" + keys("{^P}"), 0},
        {"^K does not", full + "2" + keys("{^A}{^K}") + "3", 1},
        {"!! replaces it", full + "!" + keys("{^A}{^K}") + "!!", 0},
    };
    // Each case checks the flag before and after ^M, that a fresh line starts whole, and that ^P
    // recalls "older" when the cut line was not stored; "older" is then accepted again so every
    // case starts with it as the newest line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        type(c.script);
        EXPECT_EQ(ed.overflowed, c.overflowed);
        EXPECT_EQ(type(keys("{^M}")), 1);
        EXPECT_EQ(ed.overflowed, c.overflowed);
        std::string accepted = buffer;
        begin();
        EXPECT_EQ(ed.overflowed, 0); // a new line starts whole
        type(keys("{^P}"));
        EXPECT_EQ(std::string(buffer), c.overflowed ? "older" : accepted);
        accept_lines({"older"});
    }
}

// The keys end with a line not yet accepted: a key that only prepared the next
// is forgotten, so the ^M that stands for the missing Return accepts the line.
TEST_F(Ledit, WhenTheKeysEndAPreparedKeyIsForgotten)
{
    // text says whether real text remains; a pending ESC, ^Q or ^U prefix does not count, and ESC
    // [ alone on an empty line leaves nothing.
    const struct {
        std::string script;
        bool text;
    } cases[] = {{"1+1", true}, {"1+1" + keys("{ESC}"), true}, {"ab" + keys("{^Q}"), true},
                 {"ab" + keys("{^U}"), true}, {keys("{ESC}["), false}, {"", false}};
    for (const auto &c : cases) {
        begin();
        type(c.script);
        EXPECT_EQ(ledit_keys_ended(&ed), c.text) << c.script;
        // Once the prefix is forgotten, ^M accepts the line as it stands, unchanged.
        if (c.text) {
            std::string line = buffer;
            EXPECT_EQ(type(keys("{^M}")), 1) << c.script;
            EXPECT_EQ(std::string(buffer), line);
        }
    }
}

// The buffer is one byte longer than the longest line: any write past the limit
// is caught by AddressSanitizer.
TEST_F(Ledit, ThousandCharacterInputStaysInItsBuffer)
{
    char *tight = new char[LEDIT_MAX_LINE + 1];
    tight[0] = 0;
    ledit_begin_line(&ed, "vek> ", tight);
    std::string input;                    // words of nine letters
    // i % 10 == 9 puts a space at every tenth position, so indexes 0..8, 10..18 and so on are
    // nine-letter words.
    for (int i = 0; i < 1000; i++)
        input += i % 10 == 9 ? ' ' : (char)('a' + i % 26);
    // 999 characters fill the line; nothing is refused, so the accepted line enters the history.
    type(input.substr(0, 999));           // full, and nothing lost: kept in the history
    EXPECT_EQ(bells, 0);
    EXPECT_EQ(type(keys("{^M}")), 1);
    tight[0] = 0;
    ledit_begin_line(&ed, "vek> ", tight);
    type(input);
    EXPECT_EQ(strlen(tight), 999u);
    EXPECT_EQ(bells, 1);
    // z rings once; ^U four times then ^Q y asks for 256 quoted y's and rings once more, bringing
    // the count from 1 to 3.
    type(keys("{^A}z{^U}{^U}{^U}{^U}{^Q}y"));   // still full: inserting anywhere rings
    EXPECT_EQ(bells, 3);
    EXPECT_EQ(std::string(tight), input.substr(0, 999));
    EXPECT_EQ(type(keys("{^M}")), 1);

    tight[0] = 0;
    ledit_begin_line(&ed, "vek> ", tight);
    // ^P recalls the stored 999-character line; M-DEL removes its last word (indexes 990..998), ^A
    // then M-d removes the first (0..8), and ^H at the start rings, leaving 981 characters from
    // index 9.
    type(keys("{^P}{ESC}{DEL}{^A}{ESC}d{^H}"));
    EXPECT_EQ(std::string(tight), input.substr(9, 999 - 18));
    EXPECT_EQ(bells, 4);
    tight[0] = 0;
    ledit_begin_line(&ed, "vek> ", tight);
    type("!! ");                          // recalled whole; the space would be the 1000th
    EXPECT_EQ(std::string(tight), input.substr(0, 999));
    EXPECT_EQ(bells, 5);
    delete[] tight;

    // Text longer than a line is cut to 999 characters when the line begins, with the cursor at
    // its end.
    std::string long_text(1023, 'w');                    // text already in a buffer
    strcpy(buffer, long_text.c_str());
    ledit_begin_line(&ed, "vek> ", buffer);
    EXPECT_EQ(strlen(buffer), 999u);
    EXPECT_EQ(ed.cursor, 999);
}

// The default hooks on a real stream: a loopback connection whose other end the
// test reads. Every key's bytes arrive without waiting for a later key.
TEST(LeditStream, DefaultHooksWriteToTheStream)
{
    // No fixture here, so the default hooks are in force and write to the given stream.
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    io_stream *terminal = loopback_client(bound_port(server));
    ASSERT_NE(terminal, nullptr);
    io_stream *screen_end = io_socket_accept(server, 10000);
    ASSERT_NE(screen_end, nullptr);

    line_editor ed;
    char line[1024] = "";
    // The terminal stream is handed to ledit_init; screen_end reads whatever the default hooks
    // send.
    ledit_init(&ed, terminal, stdout);
    ledit_begin_line(&ed, "vek> ", line);
    // The prompt arrives as soon as the line begins, before any key.
    EXPECT_EQ(read_bytes(screen_end, 5), "vek> ");
    for (unsigned char key : keys("abc{^B}{^H}{^A}"))
        ledit_key(&ed, key);
    // "abc", then ^B sends one backspace; ^H removes 'b' with a backspace, rewrites "c" and a
    // blank and backs 2; ^A backs once more.
    const std::string echo = "abc\b\bc \b\b\b";
    EXPECT_EQ(read_bytes(screen_end, echo.size()), echo);
    // ^B at the start of the line sends only the bell byte.
    ledit_key(&ed, 0x02);
    EXPECT_EQ(read_bytes(screen_end, 1), "\a");
    EXPECT_EQ(ledit_key(&ed, '\r'), 1);
    EXPECT_EQ(std::string(line), "ac");

    io_socket_close(screen_end);
    io_socket_close(terminal);
    io_socket_close(server);
}
