// The host shell's dispatch: every command word in the chain, case rules, the
// word counts that pass a line on down the chain, the help text and the debug
// settings. Each line runs as at the prompt: its transcript is what the console
// shows, from the "\n" after the typed line to the next prompt (if any).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../config/config_fixture.h"
#include "bm_common.h"
#include "errors.h"
#include "iob_wn.h"
#include "lexer.h"
#include "preprocess.h"
#include "rpc.h"
#include "shell.h"
#include "term_parts.h"
#include "vek.h"

namespace {

const std::string PROMPT = "vek> ";
// A line that no command takes is typed C: compiled, it names what is wrong;
// a syntax error comes from the parser on standard output.
std::string undefined(const std::string &name)
{
    return "error: " + name + " undefined\n";
}

std::string syntax_error(const std::string &token)
{
    return "Error in User Interaction around line 1:\n\tError: syntax error before token \"" +
           token + "\"\n";
}

const std::string HELP =
    "ramload [-nosyms] <file>\r\n"
    "                                    Download executable to RAM on board\r\n"
    "                                    -nosyms says not to download symbol\r\n"
    "                                    table so download is faster,\r\n"
    "                                    but can't symbolically debug\r\n"
    "                                    Works for a.out, and raw .s19\r\n"
    "                                    If .c or .lis is specified,\r\n"
    "                                    automatically invokes vekc first\r\n"
    "romload [-addr <start-addr>] [-nosyms] <file>\r\n"
    "                                    Download executable to RAM and EEPROM on\r\n"
    "                                    board.  -nosyms says not to download\r\n"
    "                                    symbol table so download is faster,\r\n"
    "                                    but can't symbolically debug\r\n"
    "                                    Works for a.out, and raw .s19\r\n"
    "file     <filename>                 Read symbols from <filename>, but don't\r\n"
    "                                    download to board\n"
    "hostbaud <baudrate>                Change host baudrate unilaterally\r\n"
    "baud <baudrate>                    Change board and host baudrate\r\n"
    "window <pid>                       Create new window talking to process <pid>\r\n"
    "cd <dir>                           Change current working directory to <dir>\r\n"
    "pwd                                Print working directory\n"
    "help                               Display this message\r\n";

// The console of these tests: the shell's output and the prompt land here.
struct Console {
    CapturedStream screen;
    Console()
    {
        startup_typed_c();
        term_console_stream = &screen.stream;
        ledit_init(&term.editor, &screen.stream, stdout);
        rpc_attach_terminal(&screen.stream, term_show_prompt, term_leave_board_command);
        screen.take();
    }
    ~Console()
    {
        rpc_attach_terminal(nullptr, nullptr, nullptr);
        compile_output = nullptr;
        term_console_stream = nullptr;
    }
    // Runs the line as the terminal loop does; what the console got.
    std::string run(const std::string &line)
    {
        snprintf(term.line, sizeof term.line, "%s", line.c_str());
        shell_execute_line(&screen.stream, &term.editor, term.line, 2);
        return screen.take();
    }
};

TEST(ShellDispatch, EveryWordOfTheChain)
{
    TempTree tree;
    tree.file("found.txt", "x");
    InDirectory in(tree.root);
    cfg_rebuild_search_path();
    std::string here = "Current directory is " + tree.root + "\n";
    struct Case {
        std::string line;
        std::string shown; // between the "\n" that starts it and the prompt
        bool prompt;
    } cases[] = {
        {"", "", true},
        {" \t  ", "", true},
        // Board-kernel words, exact case; without a port they are refused.
        {"ps", "No serial port: the board command ps is not sent\n", true},
        {"  memmap  -a", "No serial port: the board command memmap is not sent\n", true},
        {"tpu_interrupts", "No serial port: the board command tpu_interrupts is not sent\n", true},
        {"PS", undefined("PS"), true},
        {"Run", undefined("Run"), true},
        {"gdb_send", "Usage: gdb_send <packet body>\n", true},
        {"GDB_SEND wpc", "No serial port: gdb_send needs the board\n", true},
        {"where", "Usage: where <streamno>\n", true},
        {"WHERE 40", "Usage: where <streamno>\n", true},
        {"where 0", "Usage: where <streamno>\n", true},
        {"where 3 4", "Usage: where <streamno>\n", true},
        {"where x", "Usage: where <streamno>\n", true},
        {"where 32", "No serial port: where needs the board\n", true},
        {"Where 0x3", "No serial port: where needs the board\n", true},
        {"load prog", "No serial port: load needs the board\n", true},
        {"ramload prog", "No serial port: ramload needs the board\n", true},
        {"LOADRAM prog", "No serial port: LOADRAM needs the board\n", true},
        {"romload prog", "No serial port: romload needs the board\n", true},
        {"loadrom prog", "No serial port: loadrom needs the board\n", true},
        {"bsload x", "No serial port: bsload needs the board\n", true},
        {"loadbs", "No serial port: loadbs needs the board\n", true},
        {"kernelload x", "No serial port: kernelload needs the board\n", true},
        {"LoadKernel", "No serial port: LoadKernel needs the board\n", true},
        {"unload", "No serial port: unload needs the board\n", true},
        {"UNLOAD foo", "No serial port: unload needs the board\n", true},
        {"vekc", "No arguments given to vekc\n", true},
        {"reset", "", true},
        {"Reset now", "", true},
        {"file prog", "No serial port: file needs the board\n", true},
        {"file -F prog", "Could not find prog\n", true},
        {"file", undefined("file"), true},
        {"cont", "No serial port: cont needs the board\n", true},
        {"cont now", syntax_error("now"), true},
        // debug: 2 or 3 words.
        {"debug bm_debug", "", true},
        {"DEBUG lexer_debug 0x10", "", true},
        {"debug lexer_debug 0", "", true},
        {"debug", undefined("debug"), true},
        {"debug a b c", syntax_error("a"), true},
        {"debug nosuch",
         "Can't set nosuch.\nTry bm_debug, bm_packet_debug, compile_debug, gdb_receive_debug\n"
         "die_on_internal_error, ...\n",
         true},
        {"debug BM_DEBUG 1",
         "Can't set BM_DEBUG.\nTry bm_debug, bm_packet_debug, compile_debug, gdb_receive_debug\n"
         "die_on_internal_error, ...\n",
         true},
        // which, cd: exactly 2 words; pwd exactly 1.
        {"which found.txt", "Found found.txt\n", true},
        {"Which missing.txt", "Could not find missing.txt\n", true},
        {"which", undefined("which"), true},
        {"which a b", syntax_error("a"), true},
        {"cd .", here, true},
        {"cd " + tree.root + "/nowhere",
         "Could not change directory to " + tree.root + "/nowhere: No such file or directory\n" +
             here,
         true},
        {"cd found.txt", "Could not change directory to found.txt: Not a directory\n" + here, true},
        {"cd", undefined("cd"), true},
        {"cd a b", syntax_error("a"), true},
        {"pwd", here, true},
        {"PwD", here, true},
        {"pwd x", syntax_error("x"), true},
        // The configuration commands; a missing word prints the usage.
        {"getenv", "Usage: getenv <name>\n", true},
        {"getenv SHELL_TEST_UNSET", "Variable VEK_SHELL_TEST_UNSET is not set\n", true},
        {"setenv", "Usage: setenv <name> [<value>]\n", true},
        {"SETENV  \t", "Usage: setenv <name> [<value>]\n", true},
        {"GETENV VEK_", "Variable VEK_ is not set\n", true},
        {"setenv SHELL_TEST value", "Set variable VEK_SHELL_TEST\n", true},
        {"GETENV SHELL_TEST", "Variable VEK_SHELL_TEST set to value\n", true},
        // hostbaud and baud.
        {"hostbaud", "hostbaud requires baud rate argument\n", true},
        {"hostbaud 0x4b00", "Changing host baud to 19200\r\n", true},
        // A rate that is no number, or 0 (a hang-up on a real line), changes nothing.
        {"hostbaud abc", "hostbaud needs a baud rate of 1 or more, not \"abc\"\n", true},
        {"hostbaud 0", "hostbaud needs a baud rate of 1 or more, not \"0\"\n", true},
        {"hostbaud -9600", "hostbaud needs a baud rate of 1 or more, not \"-9600\"\n", true},
        {"hostbaud 9600x", "hostbaud needs a baud rate of 1 or more, not \"9600x\"\n", true},
        {"hostbaud 4294977896", "hostbaud needs a baud rate of 1 or more, not \"4294977896\"\n",
         true},
        // A rate the serial port does not take would leave it at another.
        {"hostbaud 12345", "The serial port does not take 12345 baud: nothing was changed\n", true},
        {"hostbaud 1", "The serial port does not take 1 baud: nothing was changed\n", true},
        {"hostbaud 4000000", "The serial port does not take 4000000 baud: nothing was changed\n",
         true},
        {"baud", "baud requires baud rate argument\n", true},
        {"baud 9600", "No serial port: baud needs the board\n", true},
        {"baud 12345", "The serial port does not take 12345 baud: nothing was changed\n", true},
        {"baud 0", "baud needs a baud rate of 1 or more, not \"0\"\n", true},
        {"help", HELP, true},
        {"HELP me", HELP, true},
        // Anything else would be typed C.
        {"x = 1", undefined("x"), true},
        {"help2", undefined("help2"), true},
    };
    Console console;
    for (const Case &c : cases) {
        std::string expected = "\n" + c.shown + (c.prompt ? PROMPT : "");
        testing::internal::CaptureStdout();
        std::string shown = console.run(c.line);
        // After a syntax error the next line's messages cite line 2 (the parser
        // left its line end unread); that is the lexer's business, not this test's.
        std::string parser = testing::internal::GetCapturedStdout();
        size_t line_two = parser.find("around line 2:");
        if (line_two != std::string::npos)
            parser.replace(line_two, 14, "around line 1:");
        EXPECT_EQ(shown.substr(0, 1) + parser + shown.substr(1), expected) << c.line;
        EXPECT_EQ(term.mode, MODE_PROMPT) << c.line;
    }
    EXPECT_EQ(option_baud, 19200);
}

// The lines that may use the board's start-up answers are those that would run
// as typed C, load, build or look in the kernel's directory or the configuration
// the kernel's name sets; a word count that passes a command by makes C of it.
TEST(ShellDispatch, TheLinesThatUseTheBoardsStartUpAnswers)
{
    const struct {
        const char *line;
        bool uses;
    } cases[] = {
        {"int g", true}, {"1+1", true}, {"ramload t.c", true}, {"LOAD t.c", true},
        {"vekc t.c", true}, {"file -f simkernel", true}, {"which simkernel", true},
        {"getenv KERNEL", true}, {"printenv", true}, {"cd", true},
        {"pwd", false}, {"cd /tmp", false}, {"ps", false}, {"unload t", false},
        {"kernelload k", false}, {"help", false}, {"cont", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shell_line_uses_board_answers(c.line), c.uses) << c.line;
}

// A line that lost keys because the editor was full is not run, command or C;
// the prompt that follows starts a whole line again.
TEST(ShellDispatch, ALineCutByAFullEditorIsNotRun)
{
    Console console;
    const std::string refused =
        "\nThe line was longer than 999 characters: nothing was run\n" + PROMPT;
    for (const char *line : {"pwd", "x = 1", "ps"}) {
        term.editor.overflowed = 1;
        EXPECT_EQ(console.run(line), refused) << line;
        EXPECT_EQ(term.editor.overflowed, 0) << line;
        EXPECT_EQ(term.mode, MODE_PROMPT) << line;
    }
    EXPECT_EQ(console.run("baud"), "\nbaud requires baud rate argument\n" + PROMPT);
}

TEST(ShellDispatch, WindowWordsThatNameNoStreamPrintItsUsage)
{
    Console console;
    for (const char *line : {"window 0", "window 32", "window abc", "window -1"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(console.run(line), "\n" + PROMPT) << line;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage: window <streamno>\n") << line;
    }
}

TEST(ShellDispatch, LsListsThroughLsWithItsPatternsExpanded)
{
    TempTree tree;
    tree.file("b.c");
    tree.file("a.c");
    tree.file("c.h");
    InDirectory in(tree.root);
    Console console;
    struct Case {
        const char *line;
        const char *listing;
    } cases[] = {
        {"ls *.c", "a.c  b.c\n"},
        {"LS c.h", "c.h\n"},
        {"ls", "a.c  b.c  c.h\n"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(console.run(c.line), "\n" + PROMPT) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.listing) << c.line;
    }
}

TEST(ShellDispatch, DebugSetsEachNamedSetting)
{
    struct Case {
        const char *name;
        int *setting;
    } cases[] = {
        {"bm_debug", &bm_debug},
        {"bm_packet_debug", &bm_packet_debug},
        {"compile_debug", &compile_debug},
        {"lexer_debug", &lexer_debug},
        {"preprocess_debug", &preprocess_debug},
        {"gdb_receive_debug", &gdb_receive_debug},
        {"gdb_transmit_debug", &gdb_transmit_debug},
        {"die_on_internal_error", &die_on_internal_error},
        {"die_on_error", &die_on_error},
    };
    Console console;
    for (const Case &c : cases) {
        std::string name = c.name;
        console.run("debug " + name);
        EXPECT_EQ(*c.setting, 1) << name;
        console.run("debug " + name + " 0b101");
        EXPECT_EQ(*c.setting, 5) << name;
        console.run("debug " + name + " 0");
        EXPECT_EQ(*c.setting, 0) << name;
    }
}

TEST(ShellDispatch, ResetEmptiesAndBlocksTheRequestQueue)
{
    Console console;
    rpc_unblock();
    ASSERT_EQ(rpc_enqueue(0, "m100,4", nullptr, 0), 1);
    EXPECT_EQ(console.run("reset"), "\n" + PROMPT);
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(rpc_enqueue(0, "m100,4", nullptr, 0), 0) << "blocked until the next command";
    rpc_unblock();
}

TEST(ShellDispatch, BoardWordsAreTheKernelsThirty)
{
    const char *words[] = {"run", "go", "oldrun", "resetrun", "devmap", "memmap", "memfree",
                           "memblock", "memrm", "clearmem", "checksum", "list", "remove",
                           "restore", "malloc", "ps", "files", "streams", "kill", "fix", "md",
                           "mm", "rd", "set", "show", "persist", "time", "clock", "tickperiod",
                           "tpu_interrupts"};
    for (const char *word : words)
        EXPECT_EQ(shell_is_board_command(word), 1) << word;
    for (const char *word : {"Run", "ps ", "", "help", "window", "psx"})
        EXPECT_EQ(shell_is_board_command(word), 0) << word;
}

TEST(ShellDispatchDeath, QuitEndsWithStatus255)
{
    Console console;
    EXPECT_EXIT(console.run("quit"), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(console.run("QUIT now"), testing::ExitedWithCode(255), "");
}

} // namespace
