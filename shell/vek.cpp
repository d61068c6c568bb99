#include "vek.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>

#include "bm_common.h"
#include "byteorder.h"
#include "code.h"
#include "compile.h"
#include "preprocess.h"
#include "rpc.h"
#include "strings.h"
#include "symtab.h"
#include "term.h"
#include "type.h"
#include "vek_streams.h"
#include "vekpath.h"
#include "version.h"

std::string option_port;
int32_t option_baud = -1;
int serial_debug = 0;
int no_serial = 0;
int saphira = 0;
int saphira_stop = 0;

// Options that vek accepts, so that the scripts that pass them still start it,
// and that change nothing: nothing reads what they set.
static struct {
    int hex = 0;
    int cr = 0;
    int32_t s_lines = -1;
    int delay_on_cr = 0;
    int32_t cr_delay_amount = 50;
    int slow_download = 1;
} accepted_only;

const option_row option_table[] = {
    {"port", "s", &option_port, "Serial device name (in the form /dev/?)"},
    {"lsb", "b", &target_lsb, "Use LSB first target"},
    {"baud", "l", &option_baud, "Baud rate (default 38400)"},
    // accepted, changes nothing:
    {"hex", "b", &accepted_only.hex, "Show all characters in hexadecimal form"},
    // accepted, changes nothing:
    {"cr", "b", &accepted_only.cr, "Make Return be ascii 13"},
    // accepted, changes nothing:
    {"s_lines", "i", &accepted_only.s_lines, "Lines of s19 file till terminate"},
    // accepted, changes nothing:
    {"delay_on_cr", "b", &accepted_only.delay_on_cr, "Delay after transmitting cr"},
    {"io_debug", "b", &io_debug, "Turn on io debugging"},
    // accepted, changes nothing:
    {"cr_delay_amount", "i", &accepted_only.cr_delay_amount,
     "Amount of delay (in msec) for cr if enabled"},
    {"serial_debug", "b", &serial_debug, "Show serial I/O in different windows"},
    // accepted, changes nothing:
    {"slow_download", "b", &accepted_only.slow_download, "Use 9600 baud download in cpu32bug"},
    {"debug_gdb_transmit", "b", &gdb_transmit_debug, "Debug transmissions to gdb"},
    {"debug_gdb_receive", "b", &gdb_receive_debug, "Debug receptions from gdb"},
    {"gdb_inhibit", "b", &gdb_inhibit, "Inhibit spontaneous gdb packets"},
    {"sb_inhibit", "b", &sb_inhibit, "Inhibit sending of streambreaks"},
    {"no_serial", "b", &no_serial, "Don't use a serial port"},
    {"saphira", "b", &saphira, "Use Saphira protocol (for talking to Pioneer)"},
    {"saphira_stop", "b", &saphira_stop, "Talk to Pioneer, disabling Saphira protocol"},
    {"pioneer", "b", &saphira_stop, "Same as -saphira_stop"},
    {nullptr, nullptr, nullptr, nullptr},
};

io_stream *term_console_stream = nullptr;
io_stream *board_port = nullptr;

// Why a word of the command line was left over: an option without its value,
// an option vek does not know, or a word that is no option. A refused value has
// been named already.
static void say_left_over(const char *word)
{
    bool option = word[0] == '-' || word[0] == '+';
    for (const option_row *row = option_table; option && row->name != nullptr; row++) {
        if (strcmp(row->name, word + 1) == 0) {
            fprintf(stderr, "%s needs a value after it\n", word);
            return;
        }
    }
    if (option)
        fprintf(stderr, "%s: no such option\n", word);
    else
        fprintf(stderr, "%s: not an option (vek takes options only)\n", word);
}

// -baud's value, unless -1 (the default), must be 1 or more (0 would hang a real
// line up) and a rate the serial port takes (it would run at another): true
// after saying why it is not.
static bool baud_option_refused()
{
    if (option_baud == -1)
        return false;
    if (option_baud < 1)
        fprintf(stderr, "-baud needs a baud rate of 1 or more (-1 for the default), not %d\n",
                (int)option_baud);
    else if (io_serial_rate(option_baud) != option_baud)
        fprintf(stderr, "-baud: the serial port does not take %d baud\n", (int)option_baud);
    else
        return false;
    return true;
}

void startup_parse_options(int argc, char **argv)
{
    bool refused = false;
    std::vector<char *> left_over = argc > 0 ? parse_args(option_table, argv + 1, &refused)
                                             : std::vector<char *>{};
    if (!left_over.empty()) {
        if (!refused)
            say_left_over(left_over[0]);
        usage(option_table, argv, "");
        exit(1);
    }
    if (baud_option_refused()) {
        usage(option_table, argv, "");
        exit(1);
    }
}

// A wait whose default comes with the link, shortened or lengthened by a
// variable: benches and tests need not sit out the whole default.
static void settle_wait(const char *name, int *wait)
{
    const char *value = cfg_lookup(name);
    if (value == nullptr)
        return;
    char *end;
    long ms = strtol(value, &end, 10);
    if (*end != '\0' || ms < 1 || ms > WAIT_SETTING_MAX_MS) {
        fprintf(stderr, "Ignoring %s \"%s\": not a number of milliseconds from 1 to %d\n", name,
                string_shown(value).c_str(), WAIT_SETTING_MAX_MS);
        return;
    }
    *wait = (int)ms;
}

void startup_settle_waits()
{
    settle_wait("VEK_RESEND_MS", &rpc_resend_default);
    rpc_resend_interval = rpc_resend_default;
    settle_wait("VEK_WINDOW_WAIT_MS", &window_connect_wait_ms);
    settle_wait("VEK_WINDOW_STALL_MS", &window_stall_ms);
    settle_wait("VEK_SILENT_BOARD_MS", &term_silent_board_ms);
}

void startup_settle_defaults()
{
    if ((saphira_stop || saphira) && option_baud == -1)
        option_baud = 9600;
    if (saphira)
        gdb_inhibit = 1;
    if (option_baud == -1)
        option_baud = 38400;
    if (option_port.empty()) {
        const char *configured = cfg_lookup("VEK_PORT_NAME");
        option_port = configured ? configured : "com1";
    }
}

void startup_config(int argc, char **argv)
{
    printf("\nVEK version %s (May 12 1997 23:31:39)\n", VEK_VERSION);
    cfg_init(argc, argv);
    startup_settle_defaults();
    startup_settle_waits();
}

void startup_typed_c()
{
    symtab_init();
    type_check_atoms();
    compiler_init();
    preprocess_init();
    inst_info_check();
}

void startup_open_console()
{
    term_console_stream = io_console_stream();
    io_set_raw_mode(term_console_stream);
}

// The group that owns a device, "" when that cannot be told.
static std::string device_group(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return "";
    const group *owner = getgrgid(info.st_gid);
    return owner != nullptr && owner->gr_gid != 0 ? owner->gr_name : "";
}

std::string startup_port_failure(const std::string &port, int error)
{
    std::string path = io_serial_device_path(port);
    std::string why = (path == port ? path : port + " is " + path) + ": " + strerror(error) + "\n";
    if (error == EACCES || error == EPERM) {
        std::string group = device_group(path);
        why += "You need read and write access to " + path + ": on Debian, join " +
               (group.empty() ? "the device's group, usually dialout (sudo adduser $USER dialout)"
                              : "its group " + group + " (sudo adduser $USER " + group + ")") +
               ", then log in again\n";
    }
    return why;
}

void startup_open_port(char **argv)
{
    if (no_serial)
        return;
    printf("Port %s, baud %ld\n", option_port.c_str(), (long)option_baud);
    board_port = io_serial_open(option_port.c_str());
    if (board_port == nullptr) {
        int error = errno;
        printf("Could not open port %s for input\n", option_port.c_str());
        printf("%s", startup_port_failure(option_port, error).c_str());
        fflush(stdout);
        usage(option_table, argv, "");
        exit(1);
    }
    io_serial_set_baud(option_baud, board_port);
}

int vek_main(int argc, char **argv)
{
    startup_parse_options(argc, argv);
    startup_config(argc, argv);
    startup_typed_c();
    startup_open_console();
    startup_open_port(argv);
    bm_no_board = board_port == nullptr;
    fflush(stdout);
    terminal_loop(option_port.c_str());
}
