/*
 * Tests the start-up path: options are parsed from a built argv, defaults are settled, and the
 * resulting speed, gdb_inhibit and port are checked. Further tests cover the port-failure
 * messages, the debug levels, the option table's size, the exits on stray words, and the link
 * waits read from configuration. Every case shares the option globals, so start_with clears them
 * before each parse. Cases that set configuration or exit run as death tests in a child process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "vek.h"
#include "vekpath.h"

namespace {

// The three values start_with reads back from the globals once defaults are settled.
struct Settled {
    int32_t baud;
    int gdb_inhibit;
    std::string port;
};

// The argv pointers point into the by-value words, which outlive the parse. "vek" takes the
// argv[0] place, so the count includes it.
Settled start_with(std::vector<std::string> words)
{
    // Reset first, since an earlier case's option would otherwise carry into this one.
    option_port.clear();
    option_baud = -1;
    gdb_inhibit = saphira = saphira_stop = 0;
    words.insert(words.begin(), "vek");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    // A null ends argv, as it does for main.
    argv.push_back(nullptr);
    startup_parse_options((int)words.size(), argv.data());
    startup_settle_defaults();
    return {option_baud, gdb_inhibit, option_port};
}

} // namespace

// The table covers each speed rule: "-baud -1" settles to 38400 as if no speed were given,
// "0x4b00" reads as hex 19200, and "0t56000" gives 56000.
TEST(Startup, SettlesSpeedPortAndPioneerDefaults)
{
    struct Case {
        std::vector<std::string> words;
        int32_t baud;
        int gdb_inhibit;
        std::string port;
    } cases[] = {
        {{}, 38400, 0, "com1"},
        {{"-saphira"}, 9600, 1, "com1"},
        {{"-saphira_stop"}, 9600, 0, "com1"},
        {{"-pioneer"}, 9600, 0, "com1"},
        {{"-baud", "19200", "-saphira"}, 19200, 1, "com1"},
        {{"-baud", "-1"}, 38400, 0, "com1"},
        {{"-baud", "0x4b00"}, 19200, 0, "com1"},
        {{"-baud", "0t56000", "-pioneer"}, 56000, 0, "com1"},
        {{"-gdb_inhibit"}, 38400, 1, "com1"},
        {{"-port", "com2"}, 38400, 0, "com2"},
    };
    for (const Case &c : cases) {
        Settled s = start_with(c.words);
        // The first word names the failing case; an empty list shows "(none)".
        std::string label = c.words.empty() ? "(none)" : c.words[0];
        EXPECT_EQ(s.baud, c.baud) << label;
        EXPECT_EQ(s.gdb_inhibit, c.gdb_inhibit) << label;
        EXPECT_EQ(s.port, c.port) << label;
    }
}

TEST(Startup, ConfiguredPortOnlyForAnEmptyPortName)
{
    // In a child of its own, so that the variable stays out of the other cases.
    auto check = [] {
        // The configured name is expected only when no -port is given; "-port com2" must still
        // win.
        cfg_set_variable(cfg_layer(LAYER_CONFIG_FILE), "VEK_PORT_NAME", "com3", 1);
        bool configured = start_with({}).port == "com3";
        bool given = start_with({"-port", "com2"}).port == "com2";
        exit(configured && given ? 0 : 1);
    };
    // The child exits 0 only if both checks held.
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

TEST(Startup, PortNameHasNoLengthLimit)
{
    std::string path = "/dev/" + std::string(200, 'p');
    EXPECT_EQ(start_with({"-port", path}).port, path);
}

TEST(Startup, APortFailureNamesTheDeviceAndTheReason)
{
    struct Case {
        const char *port;
        int error;
        std::string why;
    } cases[] = {
        {"com1", ENOENT, "com1 is /dev/ttyS0: No such file or directory\n"},
        {"ttyUSB0", ENOENT, "ttyUSB0 is /dev/ttyUSB0: No such file or directory\n"},
        {"/dev/ttyUSB0", EBUSY, "/dev/ttyUSB0: Device or resource busy\n"},
        {"/tmp/plain-file", ENOTTY, "/tmp/plain-file: Inappropriate ioctl for device\n"},
        {"/no/such/dir/tty", EACCES,
         "/no/such/dir/tty: Permission denied\n"
         "You need read and write access to /no/such/dir/tty: on Debian, join the device's "
         "group, usually dialout (sudo adduser $USER dialout), then log in again\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(startup_port_failure(c.port, c.error), c.why) << c.port;
}

TEST(Startup, APermissionFailureNamesTheDevicesOwnGroup)
{
    const group *dialout = getgrnam("dialout");
    if (geteuid() != 0 || dialout == nullptr)
        GTEST_SKIP() << "needs root and a dialout group to give a file that group";
    char path[] = "/tmp/vek-port-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // An owner of (uid_t)-1 leaves the owner unchanged; only the group becomes dialout, so the
    // message names the file's own group.
    ASSERT_EQ(fchown(fd, (uid_t)-1, dialout->gr_gid), 0);
    close(fd);
    EXPECT_EQ(startup_port_failure(path, EACCES),
              std::string(path) + ": Permission denied\nYou need read and write access to " + path +
                  ": on Debian, join its group dialout (sudo adduser $USER dialout), then log "
                  "in again\n");
    unlink(path);
}

TEST(Startup, DebugOptionsSetTheSharedLevels)
{
    gdb_receive_debug = gdb_transmit_debug = 0;
    start_with({"-debug_gdb_receive"});
    EXPECT_EQ(gdb_receive_debug, 1);
    EXPECT_EQ(gdb_transmit_debug, 0);
    start_with({"-debug_gdb_transmit"});
    EXPECT_EQ(gdb_transmit_debug, 1);
    // Reset so later tests start from zero levels.
    gdb_receive_debug = gdb_transmit_debug = 0;
}

TEST(Startup, OptionTableHasItsNineteenRows)
{
    int rows = 0;
    // The table ends at the first row whose name is null.
    while (option_table[rows].name != nullptr)
        rows++;
    EXPECT_EQ(rows, 19);
}

// The word left over is named, then the usage follows.
TEST(StartupDeath, StrayWordsPrintUsageAndExitWithOne)
{
    // Each pattern is a regex: ^ anchors it, and escaped parentheses and brackets match
    // themselves.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"-bogus"}, "^-bogus: no such option\n"},
        {{"-baud"}, "^-baud needs a value after it\n"},
        {{"plain"}, "^plain: not an option \\(vek takes options only\\)\n"},
    };
    for (const auto &[words, named] : cases)
        EXPECT_EXIT(start_with(words), testing::ExitedWithCode(1),
                    std::string(named) + "Usage: vek \\[options\\] \n");
}

TEST(Startup, WaitsOfTheLinkFromTheConfiguration)
{
    cfg_reset();
    // A stall of 0 is outside 1 to 600000, so it is reported and WINDOW_STALL_MS stays.
    cfg_set_line("RESEND_MS 150", 1);
    cfg_set_line("WINDOW_WAIT_MS 300", 1);
    cfg_set_line("WINDOW_STALL_MS 0", 1);
    testing::internal::CaptureStderr();
    startup_settle_waits();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ignoring VEK_WINDOW_STALL_MS \"0\": not a number of milliseconds from 1 to 600000\n");
    EXPECT_EQ(rpc_resend_default, 150);
    EXPECT_EQ(rpc_resend_interval, 150);
    EXPECT_EQ(window_connect_wait_ms, 300);
    EXPECT_EQ(window_stall_ms, WINDOW_STALL_MS);
    // Each bad value set in the setenv layer is reported and leaves the wait at the configured
    // 300.
    for (const char *bad : {"2s", "-5", "600001", "ten"}) {
        cfg_set_variable(cfg_layer(LAYER_SETENV), "VEK_WINDOW_WAIT_MS", bad, 1);
        testing::internal::CaptureStderr();
        startup_settle_waits();
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << bad;
        EXPECT_EQ(window_connect_wait_ms, 300) << bad;
    }
    // Restore the defaults so that later tests see 2000 and WINDOW_CONNECT_WAIT_MS.
    cfg_reset();
    rpc_resend_default = rpc_resend_interval = 2000;
    window_connect_wait_ms = WINDOW_CONNECT_WAIT_MS;
}
