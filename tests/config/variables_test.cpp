/*
 * Checks how a single variable line is parsed into a layer, how a variables file is read and which
 * files are refused, and how the layers rank in lookups. It also checks the setenv, getenv and
 * printenv commands and the show flags. Parser and file cases each use a private Layer, so entries
 * never carry over between cases. Cases that need an empty store run inside
 * with_fresh_configuration, while the rest use VEK_T_ names that no other case sets.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "vekpath.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Parsing skips leading spaces and '=' signs and then one lowercase setenv word. The name ends at
// the first space or '=', and a tab does not end it. Every name gets a VEK_ prefix unless it
// already begins with upper-case VEK_. A '#' or ';' as the first kept character makes a comment
// that stores nothing. A missing value becomes "1", trailing blanks, tabs and CR LF are cut, and
// an empty line stores VEK_ itself.
TEST(ConfigLine, ParsesEveryForm)
{
    struct Case {
        const char *line;
        const char *name; // null: a comment, nothing stored
        const char *value;
    } cases[] = {
        {"ARCH=332", "VEK_ARCH", "332"},
        {"ARCH 332", "VEK_ARCH", "332"},
        {"setenv ARCH 332", "VEK_ARCH", "332"},
        {"VEK_ARCH = 332", "VEK_ARCH", "332"},
        {"ARCH==332", "VEK_ARCH", "332"},
        {"  = ARCH 332\n", "VEK_ARCH", "332"},
        {"vek_ARCH=332", "VEK_vek_ARCH", "332"},
        {"NAME", "VEK_NAME", "1"},
        {"NAME=", "VEK_NAME", "1"},
        {"NAME \r\n", "VEK_NAME", "1"},
        {"NAME\r\n", "VEK_NAME", "1"},
        {"", "VEK_", "1"},
        {"\n", "VEK_", "1"},
        {"   \r\n", "VEK_", "1"},
        {"# comment", nullptr, nullptr},
        {"  ;semicolon too", nullptr, nullptr},
        {"=#after an equals sign", nullptr, nullptr},
        {"\t# x", "VEK_\t#", "x"}, // a tab is not skipped before the name
        {"ARCH\t332\n", "VEK_ARCH\t332", "1"},
        {"NAME = a b=c", "VEK_NAME", "a b=c"},
        {"NAME value\r\n", "VEK_NAME", "value"},
        {"NAME   inner  blanks \t\r\n", "VEK_NAME", "inner  blanks"},
        {"VEK_X \t value", "VEK_X", "value"},
        {"SETENV ARCH 1", "VEK_SETENV", "ARCH 1"},
        {"setenv", "VEK_", "1"},
        {"setenv\r\n", "VEK_", "1"},
        {"setenv setenv x", "VEK_setenv", "x"},
        {"setenv #not a comment", "VEK_#not", "a comment"},
    };
    // A fresh layer for each case makes the count prove one entry per line, or none for a comment.
    // Only the first lowercase setenv is a keyword, and a '#' after it starts a name.
    for (const Case &c : cases) {
        Layer layer;
        const char *name = cfg_parse_variable_line(&layer.t, c.line, 1);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.line;
            EXPECT_EQ(layer.t.count, 0) << c.line;
            continue;
        }
        ASSERT_NE(name, nullptr) << c.line;
        EXPECT_STREQ(name, c.name) << c.line;
        EXPECT_EQ(layer.value(c.name), c.value) << c.line;
        EXPECT_EQ(layer.t.count, 1) << c.line;
    }
}

// With replace 0 an existing name keeps its value; with 1 it is overwritten. An empty value given
// to cfg_set_variable is stored as "1". Every write lands on the same single entry.
TEST(ConfigLine, ReplaceFlag)
{
    Layer layer;
    cfg_parse_variable_line(&layer.t, "A first", 0);
    cfg_parse_variable_line(&layer.t, "A second", 0);
    EXPECT_EQ(layer.value("VEK_A"), "first");
    cfg_parse_variable_line(&layer.t, "A third", 1);
    EXPECT_EQ(layer.value("VEK_A"), "third");
    cfg_set_variable(&layer.t, "VEK_A", "fourth", 0);
    EXPECT_EQ(layer.value("VEK_A"), "third");
    cfg_set_variable(&layer.t, "VEK_A", "", 1);
    EXPECT_EQ(layer.value("VEK_A"), "1");
    EXPECT_EQ(layer.t.count, 1);
}

// The 300-character line is read as a first chunk of 198 characters, VEK_LONG plus 189 x. The
// remaining 102 x form a line of their own, whose all-x name gets the value 1. CR LF ends and a
// last line without an end both parse. The five entries are ARCH, the blank line, LONG, the x name
// and LAST.
TEST(ConfigFile, ReadsLinesIn198CharacterChunks)
{
    TempTree tree;
    std::string long_line = "VEK_LONG " + std::string(291, 'x'); // 300 characters
    std::string path = tree.file("vars", "# a comment\r\n"
                                         "ARCH 332\r\n"
                                         "\r\n"
                                         "; another\n" +
                                             long_line + "\n" + "LAST=end");
    Layer layer;
    EXPECT_EQ(cfg_read_variables_file(&layer.t, path.c_str(), 1), 0);
    EXPECT_EQ(layer.value("VEK_ARCH"), "332");
    EXPECT_EQ(layer.value("VEK_"), "1"); // the blank line
    EXPECT_EQ(layer.value("VEK_LONG"), std::string(198 - 9, 'x'));
    EXPECT_EQ(layer.value("VEK_" + std::string(102, 'x')), "1"); // the other 102
    EXPECT_EQ(layer.value("VEK_LAST"), "end"); // no line end at the end of the file
    EXPECT_EQ(layer.t.count, 5);
    EXPECT_EQ(cfg_read_variables_file(&layer.t, tree.path("missing").c_str(), 1), -1);
}

TEST(ConfigFile, WhatCannotBeAVariablesFileIsRefused)
{
    // A vek.cfg that never ends, or that nobody would write by hand: refused with
    // a message and nothing stored, instead of read for ever.
    TempTree tree;
    // A link to /dev/zero and a FIFO are both refused as not regular files.
    std::string endless = tree.path("endless");
    ASSERT_EQ(symlink("/dev/zero", endless.c_str()), 0);
    std::string pipe = tree.path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Both files are grown by truncate. One byte over CFG_FILE_MAX is refused, while exactly
    // CFG_FILE_MAX is still read, so the limit includes its own size.
    std::string huge = tree.file("huge", "BIG 1\n");
    ASSERT_EQ(truncate(huge.c_str(), CFG_FILE_MAX + 1), 0);
    std::string largest = tree.file("largest", "FITS 1\n");
    ASSERT_EQ(truncate(largest.c_str(), CFG_FILE_MAX), 0);
    struct Case {
        std::string path, why;
    } cases[] = {{endless, "not a regular file"}, {pipe, "not a regular file"},
                 {huge, "larger than 1 MB"}};
    for (const Case &c : cases) {
        Layer layer;
        CaptureStderr();
        EXPECT_EQ(cfg_read_variables_file(&layer.t, c.path.c_str(), 1), -1) << c.path;
        EXPECT_EQ(GetCapturedStderr(), "Not reading variables from " + c.path + ": " + c.why + "\n");
        EXPECT_EQ(layer.t.count, 0) << c.path;
    }
    Layer layer;
    EXPECT_EQ(cfg_read_variables_file(&layer.t, largest.c_str(), 1), 0);
    EXPECT_EQ(layer.value("VEK_FITS"), "1");
}

// With SHOW_ENV on, reading traces the file name, each stored name and value, and each name kept
// because replace is 0. A missing file is traced as not found. B, given no value, is traced with
// an empty value.
TEST(ConfigFile, ShowEnvTracesTheReading)
{
    TempTree tree;
    std::string path = tree.file("k.info", "A 1\nA 2\nB\n");
    Layer layer;
    cfg_show_flags[SHOW_ENV] = 1;
    CaptureStderr();
    cfg_read_variables_file(&layer.t, path.c_str(), 0);
    cfg_read_variables_file(&layer.t, tree.path("none").c_str(), 0);
    std::string trace = GetCapturedStderr();
    cfg_show_flags[SHOW_ENV] = 0;
    EXPECT_EQ(trace, "Reading variables from " + path + ":\n"
                     "  VEK_A=1\n"
                     "  VEK_A not overwritten\n"
                     "  VEK_B=\n"
                     "Reading variables from " + tree.path("none") + ":\n"
                     "  File not found\n");
    EXPECT_EQ(layer.value("VEK_A"), "1");
}

// Lookup ranks the setenv layer above kernel info, and kernel info above the configuration file,
// and reports which layer answered. cfg_set_line writes to the setenv layer.
TEST(ConfigStore, LayersInPrecedenceOrder)
{
    cfg_set_variable(cfg_layer(LAYER_CONFIG_FILE), "VEK_T_ORDER", "file", 1);
    int layer = -1;
    EXPECT_STREQ(cfg_lookup_layer("VEK_T_ORDER", &layer), "file");
    EXPECT_EQ(layer, LAYER_CONFIG_FILE);
    cfg_set_variable(cfg_layer(LAYER_KERNEL_INFO), "VEK_T_ORDER", "kernel", 0);
    EXPECT_STREQ(cfg_lookup_layer("VEK_T_ORDER", &layer), "kernel");
    EXPECT_EQ(layer, LAYER_KERNEL_INFO);
    cfg_set_line("T_ORDER typed", 1);
    EXPECT_STREQ(cfg_lookup_layer("VEK_T_ORDER", &layer), "typed");
    EXPECT_EQ(layer, LAYER_SETENV);
    EXPECT_STREQ(cfg_lookup("VEK_T_ORDER"), "typed");
    EXPECT_EQ(cfg_lookup("VEK_T_NEVER_SET"), nullptr);
    EXPECT_EQ(cfg_lookup_layer("VEK_T_NEVER_SET", nullptr), nullptr);
    EXPECT_EQ(cfg_lookup("vek_t_order"), nullptr); // names are case-sensitive
}

// Reading into the store's kernel-info layer with replace 0 keeps a name's first value across
// files.
TEST(ConfigStore, KernelInfoLayerKeepsTheFirstDefinition)
{
    TempTree tree;
    std::string first = tree.file("a.info", "T_FIRST one\nT_FIRST two\n");
    std::string second = tree.file("b.info", "T_FIRST three\nT_SECOND four\n");
    table *layer = cfg_layer(LAYER_KERNEL_INFO);
    cfg_read_variables_file(layer, first.c_str(), 0);
    cfg_read_variables_file(layer, second.c_str(), 0);
    EXPECT_STREQ(cfg_lookup("VEK_T_FIRST"), "one");
    EXPECT_STREQ(cfg_lookup("VEK_T_SECOND"), "four");
}

// A value counts as true when its leading digits form a nonzero number, so "12abc" and "-1" are
// true. Words are false, and so is "0x10", which reads as 0. Each value goes through cfg_set_line,
// so an empty value is stored as "1" and the blank before "2" is dropped by the parser. A name
// never set is false.
TEST(ConfigStore, IsTrueReadsANumber)
{
    struct Case {
        const char *value;
        int truth;
    } cases[] = {{"0", 0}, {"no", 0}, {"0x10", 0}, {"yes", 0}, {"1", 1}, {"-1", 1},
                 {" 2", 1}, {"", 1}, {"12abc", 1}, {"99999999999999999999", 1}};
    for (const Case &c : cases) {
        std::string line = std::string("T_TRUTH ") + c.value;
        cfg_set_line(line.c_str(), 1);
        EXPECT_EQ(cfg_is_true("VEK_T_TRUTH"), c.truth) << '"' << c.value << '"';
    }
    EXPECT_EQ(cfg_is_true("VEK_T_NEVER_SET"), 0);
}

// setenv parses its whole line as a variables line, stores it in the setenv layer and reports the
// stored name. getenv adds VEK_ unless the name already begins with upper-case VEK_, so T_CMD and
// VEK_T_CMD name the same variable. Both commands return 1 whether or not the variable is found.
TEST(ConfigCommands, SetenvAndGetenv)
{
    CapturedStream out;
    auto setenv = [&](const char *line) {
        EXPECT_EQ(cfg_setenv_command(&out.stream, line), 1);
        return out.take();
    };
    auto getenv = [&](const char *name) {
        EXPECT_EQ(cfg_getenv_command(&out.stream, name), 1);
        return out.take();
    };
    EXPECT_EQ(setenv("setenv T_CMD  a value "), "Set variable VEK_T_CMD\n");
    EXPECT_EQ(getenv("T_CMD"), "Variable VEK_T_CMD set to a value\n");
    EXPECT_EQ(getenv("VEK_T_CMD"), "Variable VEK_T_CMD set to a value\n");
    EXPECT_EQ(setenv("setenv"), "Set variable VEK_\n");
    EXPECT_EQ(getenv("VEK_"), "Variable VEK_ set to 1\n");
    EXPECT_EQ(setenv("SETENV T_X 5"), "Set variable VEK_SETENV\n");
    EXPECT_STREQ(cfg_lookup("VEK_SETENV"), "T_X 5");
    EXPECT_EQ(getenv("T_NEVER_SET"), "Variable VEK_T_NEVER_SET is not set\n");
    EXPECT_EQ(getenv("vek_x"), "Variable VEK_vek_x is not set\n");
    int layer;
    cfg_lookup_layer("VEK_T_CMD", &layer);
    EXPECT_EQ(layer, LAYER_SETENV);
}

TEST(ConfigCommands, PrintenvGolden)
{
    with_fresh_configuration([] {
        cfg_set_variable(cfg_layer(LAYER_CONFIG_FILE), "VEK_ARCH", "332", 1);
        cfg_set_variable(cfg_layer(LAYER_CONFIG_FILE), "VEK_CODE_ADDR", "0x120000", 1);
        cfg_set_variable(cfg_layer(LAYER_CONFIG_FILE), "VEK_A_VERY_LONG_VARIABLE_NAME", "x", 1);
        cfg_set_variable(cfg_layer(LAYER_KERNEL_INFO), "VEK_CODE_ADDR", "0x200000", 0);
        cfg_set_line("setenv ARCH 68k", 1);
        cfg_set_line("KERNEL simkernel", 1);
        CapturedStream out;
        cfg_printenv_command(&out.stream);
        return differs("printenv", out.take(),
                       "Environment:\n"
                       "  From board and setenv commands:\n"
                       "\t            VEK_ARCH = 68k\n"
                       "\t          VEK_KERNEL = simkernel\n"
                       "  From library .info file:\n"
                       "\tNone\n"
                       "  From kernel .info file:\n"
                       "\t       VEK_CODE_ADDR = 0x200000\n"
                       "  From .vekrc file:\n"
                       "\tVEK_A_VERY_LONG_VARIABLE_NAME = x\n");
    });
    // On an empty store each layer prints None, and the command still returns 1.
    with_fresh_configuration([] {
        CapturedStream out;
        if (cfg_printenv_command(&out.stream) != 1)
            return std::string("result");
        return differs("empty printenv", out.take(),
                       "Environment:\n"
                       "  From board and setenv commands:\n\tNone\n"
                       "  From library .info file:\n\tNone\n"
                       "  From kernel .info file:\n\tNone\n"
                       "  From .vekrc file:\n\tNone\n");
    });
}

// A reset store starts with SHOW_VERSION on and SHOW_ARGS off. cfg_read_show_flags turns flags on
// from true variables but never turns them off. SHOW_VERSION 0 and a later SHOW_ARGS 0 change
// nothing, and SHOW_PATHS no stays off because "no" is not true.
TEST(ConfigStore, ShowFlagsAreReadOnceAndNeverCleared)
{
    with_fresh_configuration([] {
        std::string problem;
        if (cfg_show_flags[SHOW_VERSION] != 1 || cfg_show_flags[SHOW_ARGS] != 0)
            problem += "initial flags\n";
        cfg_set_line("SHOW_ARGS 1", 1);
        cfg_set_line("SHOW_VERSION 0", 1);
        cfg_set_line("SHOW_PATHS no", 1);
        cfg_read_show_flags();
        if (cfg_show_flags[SHOW_ARGS] != 1 || cfg_show_flags[SHOW_VERSION] != 1 ||
            cfg_show_flags[SHOW_PATHS] != 0 || cfg_show_flags[SHOW_ENV] != 0)
            problem += "flags after reading\n";
        cfg_set_line("SHOW_ARGS 0", 1);
        cfg_read_show_flags();
        if (cfg_show_flags[SHOW_ARGS] != 1)
            problem += "a flag was cleared\n";
        return problem;
    });
}
