/*
 * Checks how the configuration finds its installation root, reads the global and project
 * configuration files, and selects a kernel by searching below the root. It also checks how the
 * search path and the vekc paths are built from that selection. Most kernel cases use the
 * KernelTree fixture, which points cfg_root_dir at a fresh temporary tree and clears the library
 * and kernel directories before rebuilding the search path. Cases that need a wholly reset store
 * run inside with_fresh_configuration and return their failures as text. Standard output or
 * standard error is captured around each call whose messages are compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "radix.h"
#include "runner.h"
#include "vekpath.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Gives the directory of the running test executable, read from /proc/self/exe. readlink does not
// end the text with a NUL, so only its returned length is used, and a failed read gives an empty
// path. The fallback cases of ConfigRoot expect this directory and its parent.
std::string test_binary_dir()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe(path, length > 0 ? length : 0);
    return exe.substr(0, exe.rfind('/'));
}

// An installation root of its own, with the search state of a fresh start.
struct KernelTree : testing::Test {
    // Each test gets its own temporary tree, so a kernel made by one test is never found by
    // another.
    TempTree tree;
    void SetUp() override
    {
        // The library and kernel directories are cleared before cfg_rebuild_search_path runs, so
        // every fixture test starts with a search path of "." alone, as FoundTwiceIsRefused
        // expects.
        cfg_root_dir = tree.path("root");
        tree.dir("root");
        cfg_library_dir.clear();
        cfg_kernel_path.clear();
        cfg_kernel_dir.clear();
        cfg_rebuild_search_path();
    }
    std::string root(const std::string &relative) const { return tree.path("root/" + relative); }
    // Selects a kernel and gives what it wrote on standard error.
    std::string select(const std::string &name, int expected)
    {
        // Only the selection is inside the capture, so the returned text holds just its own
        // warnings and errors; the kernel name labels any failed result check.
        CaptureStderr();
        int result = cfg_select_kernel(name.c_str());
        std::string messages = GetCapturedStderr();
        EXPECT_EQ(result, expected) << name;
        return messages;
    }
};

using ConfigKernel = KernelTree;

} // namespace

// Each word is passed as argv[0]. A word with a slash that names an existing file gives that
// file's directory as the program directory and its parent as the root, made absolute from the
// current directory with "." and ".." resolved. A bare name, a missing file or an empty word falls
// back to the test executable's directory. Every case still returns 1, and runner_program_dir
// always agrees with cfg_program_dir.
TEST(ConfigRoot, DerivedFromTheProgramPath)
{
    TempTree tree;
    tree.file("inst/bin/vek");
    tree.file("inst/bin/sub/.keep");
    std::string here = test_binary_dir();
    struct Case {
        std::string word;
        std::string program_dir, root_dir;
    } cases[] = {
        {tree.path("inst/bin/vek"), tree.path("inst/bin"), tree.path("inst")},
        {"inst/bin/vek", tree.path("inst/bin"), tree.path("inst")},        // made absolute
        {"./inst/bin/sub/../vek", tree.path("inst/bin"), tree.path("inst")}, // and clean
        {"vek", here, here.substr(0, here.rfind('/'))},          // no "/": the executable
        {"inst/missing/vek", here, here.substr(0, here.rfind('/'))}, // no such file
        {"", here, here.substr(0, here.rfind('/'))},
    };
    tree.file("vek"); // a bare name is never taken as a path, even when it exists
    // Relative words are resolved against the tree's root, which is how "inst/bin/vek" reaches the
    // file made above.
    InDirectory in(tree.root);
    for (const Case &c : cases) {
        EXPECT_EQ(cfg_find_root_dirs(c.word.c_str()), 1) << c.word;
        EXPECT_EQ(cfg_program_dir, c.program_dir) << c.word;
        EXPECT_EQ(cfg_root_dir, c.root_dir) << c.word;
        EXPECT_EQ(runner_program_dir(), c.program_dir) << c.word;
    }
}

// The program is at inst/bin/vek, so the root is inst, and the current directory is work. The
// global inst/vek.cfg is announced as read and a project ./vek.cfg as updating it, or as read when
// it is alone. The project ARCH wins even with a CRLF line end, and ONLY_GLOBAL stays visible
// under the VEK_ prefix. The global path is recorded even when that file does not exist.
TEST(ConfigInit, ConfigFilesAndTheirMessages)
{
    struct Case {
        bool global, project;
        std::string messages; // with <root> for the installation root
        const char *arch;
    } cases[] = {
        {true, true,
         "Read configuration from <root>/vek.cfg\nUpdated configuration from ./vek.cfg\n",
         "project"},
        {true, false, "Read configuration from <root>/vek.cfg\n", "global"},
        {false, true, "Read configuration from ./vek.cfg\n", "project"},
    };
    for (const Case &c : cases) {
        with_fresh_configuration([&c] {
            TempTree tree;
            std::string program = tree.file("inst/bin/vek");
            if (c.global)
                tree.file("inst/vek.cfg", "VEK_ARCH global\nONLY_GLOBAL 1\n");
            if (c.project)
                tree.file("work/vek.cfg", "ARCH project\r\n");
            // work is made even when it gets no project file, so that the directory change below
            // succeeds.
            tree.dir("work");
            InDirectory in(tree.path("work"));
            char *argv[] = {program.data(), nullptr};
            CaptureStdout();
            cfg_init(1, argv);
            // Flushed before the capture is read, so that buffered messages are included in the
            // text.
            fflush(stdout);
            std::string messages = GetCapturedStdout();
            std::string expected = c.messages;
            // Only the first <root> is replaced; each expected text holds at most one.
            size_t mark = expected.find("<root>");
            if (mark != std::string::npos)
                expected.replace(mark, 6, tree.path("inst"));
            std::string problem = differs("messages", messages, expected);
            const char *arch = cfg_lookup("VEK_ARCH");
            problem += differs("VEK_ARCH", arch ? arch : "(unset)", c.arch);
            if (c.global && !cfg_is_true("VEK_ONLY_GLOBAL"))
                problem += "the global file's other variable is lost\n";
            problem += differs("global path", cfg_global_config_path, tree.path("inst/vek.cfg"));
            if (cfg_search_path != std::vector<std::string>{"."})
                problem += "search path\n";
            return problem;
        });
    }
}

// With neither configuration file, cfg_init prints a prompt and exits with status 255. The child
// reads standard input from /dev/null and writes standard output there, so only the prompt on
// standard error is matched, from start to end.
TEST(ConfigInitDeath, NeitherFileStopsWithStatus255)
{
    TempTree tree; // made and removed here: the forked child only reads it
    std::string program = tree.file("inst/bin/vek");
    tree.dir("work");
    auto start = [&] {
        InDirectory in(tree.path("work"));
        freopen("/dev/null", "r", stdin);
        freopen("/dev/null", "w", stdout);
        char *argv[] = {program.data(), nullptr};
        cfg_init(1, argv);
    };
    EXPECT_EXIT(start(), testing::ExitedWithCode(255), "^Please press return to exit...\n$");
}

// A kernel at root/332lib/k_sub is found one level below the root, and "332" before "lib" in its
// directory name becomes the architecture. The name and directory are stored in the setenv layer,
// and the kernel directory is appended to the search path. The missing k_sub.info beside the
// kernel only warns, so the selection still returns 0.
TEST_F(ConfigKernel, FoundInASubdirectoryOfTheRoot)
{
    tree.file("root/332lib/k_sub");
    std::string messages = select("k_sub", 0);
    EXPECT_EQ(messages, "Warning:  " + root("332lib/k_sub.info") + " does not exist\n");
    EXPECT_EQ(cfg_kernel_name, "k_sub");
    EXPECT_EQ(cfg_kernel_path, root("332lib/k_sub"));
    EXPECT_EQ(cfg_kernel_dir, root("332lib"));
    EXPECT_EQ(cfg_arch_name, "332");
    EXPECT_STREQ(cfg_table_lookup(cfg_layer(LAYER_SETENV), "VEK_KERNEL"), "k_sub");
    EXPECT_STREQ(cfg_table_lookup(cfg_layer(LAYER_SETENV), "VEK_KERNEL_DIR"), root("332lib").c_str());
    EXPECT_EQ(cfg_search_path, (std::vector<std::string>{".", root("332lib")}));
}

// VEK_ARCH in the configuration-file layer is the architecture taken when the kernel's directory
// name holds no "lib".
TEST_F(ConfigKernel, ArchitectureFromTheDirectoryName)
{
    cfg_set_variable(cfg_layer(LAYER_CONFIG_FILE), "VEK_ARCH", "fallback", 1);
    struct Case {
        const char *directory, *kernel;
        const char *arch;
    } cases[] = {
        {"lib332", "k_lib332", ""},        // text before "lib": empty, still an answer
        {"68kliblib", "k_68k", "68k"},     // the first "lib"
        {"kernels", "k_nolib", "fallback"}, // no "lib": VEK_ARCH
    };
    for (const Case &c : cases) {
        tree.file(std::string("root/") + c.directory + "/" + c.kernel);
        select(c.kernel, 0);
        EXPECT_EQ(cfg_arch_name, c.arch) << c.directory;
    }
    // A kernel directly in the root is reached through the search path's "." entry, so its paths
    // keep the "./" part. "." holds no "lib", so the fallback architecture is used.
    tree.file("root/k_in_root");
    select("k_in_root", 0);
    EXPECT_EQ(cfg_kernel_path, root("./k_in_root")); // found through the "." entry
    EXPECT_EQ(cfg_kernel_dir, root("."));
    EXPECT_EQ(cfg_arch_name, "fallback");
}

// Runs on a reset store, where VEK_ARCH is unset and the directory name holds no "lib". The
// selection returns 1 and leaves cfg_arch_name null, yet the kernel's directory is still recorded.
TEST(ConfigKernelFresh, NoArchitectureAnywhereIsAFailure)
{
    with_fresh_configuration([] {
        TempTree tree;
        cfg_root_dir = tree.path("root");
        tree.file("root/kernels/k");
        int result = cfg_select_kernel("k");
        std::string problem;
        if (result != 1)
            problem += "result " + std::to_string(result) + "\n";
        if (cfg_arch_name)
            problem += "an architecture was made up\n";
        if (cfg_kernel_dir != tree.path("root/kernels"))
            problem += "the kernel itself was found: its directory should be kept\n";
        return problem;
    });
}

// Two files of the same name below the root are an error that names both paths, a before b. The
// name stays selected, but no directory is set and the search path returns to ".".
TEST_F(ConfigKernel, FoundTwiceIsRefused)
{
    tree.file("root/a/k_twice");
    tree.file("root/b/k_twice");
    std::string messages = select("k_twice", 1);
    EXPECT_EQ(messages, "Error: `k_twice' found in both " + root("a/k_twice") + " and " +
                            root("b/k_twice") + "\n");
    EXPECT_EQ(cfg_kernel_name, "k_twice"); // the name stays selected
    EXPECT_EQ(cfg_kernel_dir, "");
    EXPECT_EQ(cfg_search_path, std::vector<std::string>{"."});
}

// Selecting a name that is not found, after one that was found, clears the kernel path. It also
// removes VEK_KERNEL_DIR from every layer and drops the old kernel directory from the search path.
// The ASSERTs first confirm that the earlier selection really set them.
TEST_F(ConfigKernel, ANewUnknownKernelDropsTheOldDirectory)
{
    tree.file("root/332lib/k_known");
    select("k_known", 0);
    ASSERT_EQ(cfg_kernel_dir, root("332lib"));
    ASSERT_NE(cfg_table_lookup(cfg_layer(LAYER_SETENV), "VEK_KERNEL_DIR"), nullptr);
    select("k_unknown", 1);
    EXPECT_EQ(cfg_kernel_name, "k_unknown");
    EXPECT_EQ(cfg_kernel_path, "");
    EXPECT_EQ(cfg_lookup("VEK_KERNEL_DIR"), nullptr) << "still naming the old kernel's";
    EXPECT_EQ(cfg_search_path, std::vector<std::string>{"."});
}

// Selecting the name already selected returns 0 with no message and no new search, even though the
// first try failed and the file now exists.
TEST_F(ConfigKernel, TheSameNameAgainChangesNothing)
{
    select("k_absent", 1);
    tree.file("root/332lib/k_absent"); // appears later: still not searched again
    EXPECT_EQ(select("k_absent", 0), "");
    EXPECT_EQ(cfg_kernel_dir, "");
}

// The file sits beside the root, not below it, so the root's own subtree is all that is searched.
TEST_F(ConfigKernel, SearchNeverLeavesTheRoot)
{
    tree.file("k_beside_root"); // root/../k_beside_root
    select("k_beside_root", 1);
    EXPECT_EQ(cfg_kernel_dir, "");
}

// Empty names, names of only dots, names with a slash, blank, control, DEL or high byte are
// refused by both cfg_kernel_name_ok and the selection. The message shows control, DEL and high
// bytes as \x with two lowercase hex digits and shows blanks as they are. The earlier kernel stays
// selected. Names that merely begin or end with dots are accepted.
TEST_F(ConfigKernel, ReportedNamesAreCheckedBeforeUse)
{
    tree.file("root/332lib/k_good");
    select("k_good", 0);
    struct Case {
        std::string name, shown;
    } cases[] = {
        {"", ""}, {".", "."}, {"..", ".."}, {"../332lib/k_good", "../332lib/k_good"},
        {"a b", "a b"}, {"tab\there", "tab\\x09here"}, {"bell\x07", "bell\\x07"},
        {"del\x7f", "del\\x7f"}, {"high\xe9", "high\\xe9"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cfg_kernel_name_ok(c.name.c_str()), 0) << c.shown;
        EXPECT_EQ(select(c.name, 1),
                  "Ignoring the kernel name \"" + c.shown + "\": not a usable file name\n");
        EXPECT_EQ(cfg_kernel_name, "k_good") << c.shown; // nothing changed
        EXPECT_EQ(cfg_kernel_dir, root("332lib"));
    }
    for (const char *name : {"simkernel", "lumoboot.986", "k-1_2", "..hidden", "a.."})
        EXPECT_EQ(cfg_kernel_name_ok(name), 1) << name;
}

// Both .info files go into the kernel-info layer, and a name already there is kept.
// VEK_T_INFO_KEPT therefore keeps the first file's first line, while the new name from the second
// file is added. Neither info file is missing, so neither selection prints anything.
TEST_F(ConfigKernel, InfoFilesFirstDefinitionWins)
{
    tree.file("root/332lib/k_info1.info", "T_INFO_KEPT first\nT_INFO_KEPT again\n");
    tree.file("root/332lib/k_info1");
    tree.file("root/332lib/k_info2.info", "T_INFO_KEPT second\nT_INFO_NEW new\n");
    tree.file("root/332lib/k_info2");
    EXPECT_EQ(select("k_info1", 0), "");
    EXPECT_EQ(select("k_info2", 0), "");
    EXPECT_STREQ(cfg_lookup("VEK_T_INFO_KEPT"), "first");
    EXPECT_STREQ(cfg_lookup("VEK_T_INFO_NEW"), "new");
    int layer;
    cfg_lookup_layer("VEK_T_INFO_NEW", &layer);
    EXPECT_EQ(layer, LAYER_KERNEL_INFO);
}

TEST_F(ConfigKernel, SearchPathOrder)
{
    tree.file("root/332lib/k_path");
    select("k_path", 0);
    // tree.dir returns the path it made, and the search path has to be rebuilt before the new
    // library directory appears in it.
    cfg_library_dir = tree.dir("lib");
    cfg_rebuild_search_path();
    EXPECT_EQ(cfg_search_path, (std::vector<std::string>{".", tree.path("lib"), root("332lib")}));

    tree.file("work/here.o");
    tree.file("lib/both.o");
    tree.file("root/332lib/both.o");
    tree.file("root/332lib/kernel_only.o");
    InDirectory in(tree.path("work"));
    // A name found in the current directory comes back as given, never joined to ".". A name in
    // both the library and kernel directories comes from the library, which is earlier in the
    // path. A name found nowhere gives 0 and an empty path.
    struct Case {
        const char *name;
        int found;
        std::string path;
    } cases[] = {
        {"here.o", 1, "here.o"}, // as given: never a joined path
        {"./here.o", 1, "./here.o"},
        {"both.o", 1, tree.path("lib/both.o")},
        {"kernel_only.o", 1, root("332lib/kernel_only.o")},
        {"nowhere.o", 0, ""},
    };
    for (const Case &c : cases) {
        std::string path;
        EXPECT_EQ(cfg_find_in_search_path(c.name, &path), c.found) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
    }
    // Cleared so that the library directory does not stay set after this test.
    cfg_library_dir.clear();
}

// The outcomes depend on the second argument and the current directory. With 0, before moving into
// work, the copy below the root is returned as a full path. With 1, inside work, the local copy is
// returned as the bare name. A name found in neither place gives 0.
TEST_F(ConfigKernel, FindUnderRootDirect)
{
    tree.file("root/332lib/image.s19");
    tree.file("work/image.s19");
    std::string path;
    EXPECT_EQ(cfg_find_under_root("image.s19", 0, &path), 1);
    EXPECT_EQ(path, root("332lib/image.s19"));
    InDirectory in(tree.path("work"));
    EXPECT_EQ(cfg_find_under_root("image.s19", 1, &path), 1);
    EXPECT_EQ(path, "image.s19");
    EXPECT_EQ(cfg_find_under_root("absent", 1, &path), 0);
}

// The link script and crt0 default to usercode.ld and usercrt0_332.o in the kernel directory.
// LINK_SCRIPT and CRT0 set by line replace only the file name, which is still resolved in that
// directory.
TEST_F(ConfigKernel, VekcPaths)
{
    tree.file("root/332lib/k_vekc");
    select("k_vekc", 0);
    EXPECT_EQ(cfg_link_script(), root("332lib/usercode.ld"));
    EXPECT_EQ(cfg_crt0(), root("332lib/usercrt0_332.o"));
    cfg_set_line("LINK_SCRIPT other.ld", 1);
    cfg_set_line("CRT0 start.o", 1);
    EXPECT_EQ(cfg_link_script(), root("332lib/other.ld"));
    EXPECT_EQ(cfg_crt0(), root("332lib/start.o"));

    struct Case {
        const char *value;
        int status;
        uint32_t address;
        const char *message;
    } cases[] = {
        {"0x20000", 0, 131072, ""},
        {"4096", 0, 4096, ""},
        {"0x120000", 0, 0x120000, ""},
        {"0t10", 0, 10, ""},
        {"0xffffffff", 0, 0xffffffff, ""},
        {"zzz", -1, 7, "Error: VEK_CODE_ADDR zzz is not a number\n"},
        {"0x", -1, 7, "Error: VEK_CODE_ADDR 0x is not a number\n"},
        {"120000h", -1, 7, "Error: VEK_CODE_ADDR 120000h is not a number\n"},
    };
    // Accepted forms are 0x hex, plain decimal and the 0t form, up to 0xffffffff. For a text that
    // is not a number, the call returns -1 and prints an error naming the text. It also leaves the
    // address untouched, as the preset 7 shows.
    for (const Case &c : cases) {
        // Written to the setenv layer with replace 1, so each case overwrites the previous one.
        cfg_set_variable(cfg_layer(LAYER_SETENV), "VEK_CODE_ADDR", c.value, 1);
        uint32_t address = 7;
        CaptureStderr();
        EXPECT_EQ(cfg_code_addr(&address), c.status) << c.value;
        EXPECT_EQ(GetCapturedStderr(), c.message) << c.value;
        EXPECT_EQ(address, c.address) << c.value;
    }
}

// The store is reset, so neither VEK_CODE_ADDR nor VEK_KERNEL is set. The address lookup fails
// with its own error. Selection falls back to kernel default and architecture 332 and returns 1
// because no such kernel exists, and cfg_report_no_kernel adds the two lines naming the root.
TEST(ConfigVekc, MissingCodeAddressAndKernel)
{
    with_fresh_configuration([] {
        TempTree tree;
        cfg_root_dir = tree.dir("root");
        cfg_global_config_path = tree.path("root/vek.cfg");
        CaptureStderr();
        uint32_t address;
        int status = cfg_code_addr(&address);
        int result = cfg_select_arch_and_kernel(); // VEK_KERNEL unset: "default"
        cfg_report_no_kernel();
        std::string messages = GetCapturedStderr();
        std::string problem;
        if (status != -1)
            problem += "address\n";
        if (result != 1 || cfg_kernel_name != "default" || cfg_arch_name != "332")
            problem += "selection\n";
        problem += differs("messages", messages,
                           "Error: VEK_CODE_ADDR not defined\n"
                           "ERROR: Can't find kernel default under " + tree.path("root") + "\n"
                           "Please check root path and value of KERNEL in config file:\n");
        return problem;
    });
}

// KERNEL, LIB and LSB_FIRST set by line drive the selection. The kernel and the library are each
// found by searching below the root, and the architecture comes from the kernel's 332lib
// directory. LSB_FIRST, given no value, turns cfg_lsb_first on.
TEST(ConfigVekc, SelectsLibraryKernelAndByteOrder)
{
    with_fresh_configuration([] {
        TempTree tree;
        cfg_root_dir = tree.dir("root");
        tree.file("root/332lib/board.k");
        tree.file("root/libs/libmine.a");
        cfg_set_line("KERNEL board.k", 1);
        cfg_set_line("LIB libmine.a", 1);
        cfg_set_line("LSB_FIRST", 1);
        CaptureStderr();
        int result = cfg_select_arch_and_kernel();
        // Captured only to keep the messages out of the test output; their text is not checked.
        GetCapturedStderr();
        std::string problem;
        if (result != 0)
            problem += "result\n";
        problem += differs("library", cfg_library_path, tree.path("root/libs/libmine.a"));
        problem += differs("kernel", cfg_kernel_path, tree.path("root/332lib/board.k"));
        if (cfg_arch() != "332" || cfg_lsb_first != 1)
            problem += "architecture or byte order\n";
        return problem;
    });
}

// A library that is not found leaves no path, and says so; one found twice is
// said by the lookup alone.
TEST(ConfigVekc, ALibraryThatIsNotFoundLeavesNoPath)
{
    // In both cases the selection still returns 0 and cfg_library_name keeps the name.
    // not_found_said makes the found-twice case fail if the not-found message appears as well.
    struct Case {
        const char *label;
        std::vector<std::string> files;
        std::string said; // a part of the messages; $R stands for the root
        bool not_found_said;
    } cases[] = {
        {"not found", {}, "ERROR: Can't find library nope under $R\n", true},
        {"found twice", {"root/a/nope", "root/b/nope"}, "Error: `nope' found in both ", false},
    };
    for (const Case &c : cases) {
        with_fresh_configuration([&c] {
            TempTree tree;
            cfg_root_dir = tree.dir("root");
            tree.file("root/332lib/board.k");
            for (const std::string &file : c.files)
                tree.file(file);
            cfg_set_line("KERNEL board.k", 1);
            cfg_set_line("LIB nope", 1);
            CaptureStderr();
            int result = cfg_select_arch_and_kernel();
            std::string messages = GetCapturedStderr();
            std::string said = c.said;
            // $R is replaced after the selection, using cfg_root_dir as the selection left it.
            if (size_t at = said.find("$R"); at != std::string::npos)
                said.replace(at, 2, cfg_root_dir);
            std::string problem;
            if (result != 0 || !cfg_library_path.empty() || cfg_library_name != "nope")
                problem += std::string(c.label) + ": the selection\n";
            bool not_found_said = messages.find("Can't find library") != std::string::npos;
            if (messages.find(said) == std::string::npos || not_found_said != c.not_found_said)
                problem += std::string(c.label) + ": the messages\n" + messages;
            return problem;
        });
    }
}

// With SHOW_ARGS on, each word of the command is echoed to standard error followed by a blank, the
// last one too, and then a newline. The child's exit status 4 comes back unchanged. Once the flag
// is off, nothing is echoed.
TEST(ConfigVekc, RunCommandShowsItsWordsEachWithABlank)
{
    cfg_show_flags[SHOW_ARGS] = 1;
    CaptureStderr();
    int status = cfg_run_command({"sh", "-c", "exit 4"});
    std::string shown = GetCapturedStderr();
    cfg_show_flags[SHOW_ARGS] = 0;
    EXPECT_EQ(status, 4);
    EXPECT_EQ(shown, "sh -c exit 4 \n");
    CaptureStderr();
    EXPECT_EQ(cfg_run_command({"true"}), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
}

// Reads the vek.cfg installed at VEK_ROOT into a private layer, so the global store is untouched.
// Names come back in the layer's sorted order, and the address is compared by its value rather
// than as text.
TEST(ConfigRootFiles, InstalledGlobalConfiguration)
{
    Layer layer;
    ASSERT_EQ(cfg_read_variables_file(&layer.t, VEK_ROOT "/vek.cfg", 1), 0);
    EXPECT_EQ(layer.names(),
              (std::vector<std::string>{"VEK_ARCH", "VEK_CODE_ADDR", "VEK_KERNEL"}));
    EXPECT_EQ(layer.value("VEK_KERNEL"), "simkernel");
    EXPECT_EQ(layer.value("VEK_ARCH"), "332");
    EXPECT_EQ(parse_int_radix(layer.value("VEK_CODE_ADDR").c_str(), 't'), 0x120000);
}
