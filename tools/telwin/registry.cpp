/*
 * Turns the argument's port part into one port number through a line exchange with the registry.
 * registry_choose_port calls registry_lookup, which opens a connection with registry_connect,
 * writes one find request, reads the replies with registry_read_matches and then closes the
 * socket. Two process-wide values shape the retries. registry_started makes the server launch
 * happen at most once per process. unknown_host holds the last host whose socket could not be
 * made, so later tries on that host return null without calling the stream layer.
 */
#include "registry.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "iob_wn.h"
#include "runner.h"
#include "strings.h"
#include "xmem.h"

// How long to keep trying after starting a registry of our own.
static const uint32_t start_wait_ms = 1000;
// Only space and tab separate a reply's port from its name.
static const char *const blanks = " \t";

// Set once registry_connect has launched sockreg, so later refused connections in this process
// wait and retry instead of launching another.
static bool registry_started = false;
// The host that could not be given a socket (its name did not resolve).
static std::string unknown_host;

registry_spec registry_parse_spec(const char *word)
{
    std::string text(word);
    // find_first_not_of gives npos for a word made only of "@". Clamping it to the size makes
    // substr return an empty string, where npos would throw.
    size_t start = std::min(text.find_first_not_of('@'), text.size());
    size_t at = text.find('@', start);
    registry_spec spec;
    // When no "@" follows, at is npos and substr stops at the end. For "tel*@@box", start is 0, at
    // is 4, the port is "tel*", and the host search skips both "@" to give "box".
    spec.port = text.substr(start, at - start);
    if (at != std::string::npos) {
        // The same clamp covers "port@" and "port@@", which leave the host empty and so
        // "localhost".
        size_t host = std::min(text.find_first_not_of('@', at), text.size());
        spec.host = text.substr(host);
    }
    if (spec.port.empty())
        spec.port = "*";
    if (spec.host.empty())
        spec.host = "localhost";
    return spec;
}

registry_match registry_parse_reply(const char *line)
{
    std::string text(line);
    // With no blank, the whole line is the port and the name stays empty. "5001  console" gives
    // port "5001" and name "console".
    size_t blank = text.find_first_of(blanks);
    registry_match match;
    match.port = text.substr(0, blank);
    if (blank != std::string::npos) {
        // Trailing blanks after the port clamp to the end and give an empty name.
        size_t name = std::min(text.find_first_not_of(blanks, blank), text.size());
        match.name = text.substr(name);
    }
    return match;
}

int registry_port_number(const std::string &text)
{
    long number = strtol(text.c_str(), nullptr, 10); // saturates, never overflows
    // Anything above INT_MAX becomes -1, including the LONG_MAX that strtol returns on overflow.
    // Large negatives are clamped to INT_MIN. "70000" comes back as 70000, and callers reject it
    // by range.
    return number > INT_MAX ? -1 : (int)std::max<long>(INT_MIN, number);
}

// Signs, blanks and the empty string do not count as digits, so "-5" or " 80" is looked up as a
// name pattern.
static bool all_digits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

void registry_start_server()
{
    // Only registry_connect calls this, and it records the launch.
    runner_run({"sockreg"}, true);
}

io_stream *registry_socket_create(const std::string &host, int port)
{
    // Only one host is remembered: a failure on another host replaces it, so going back to the
    // first host calls the stream layer again.
    if (!unknown_host.empty() && host == unknown_host)
        return nullptr;
    io_stream *stream = io_socket_create(host.c_str(), port);
    if (stream == nullptr)
        unknown_host = host;
    return stream;
}

io_stream *registry_connect(const std::string &host)
{
    uint32_t since = time_ms();
    for (;;) {
        io_stream *registry = registry_socket_create(host, REGISTRY_PORT);
        if (registry == nullptr)
            return nullptr; // the host is unknown: trying again cannot help
        if (io_socket_connect(registry) == 0)
            return registry;
        // Each try gets a fresh socket, so the one that was refused is closed first.
        io_socket_close(registry);
        // The first refusal in the process launches sockreg and retries at once. After that, each
        // failure sleeps REGISTRY_RETRY_MS until start_wait_ms has passed since the launch. If an
        // earlier call did the launching, the time counts from when this call began.
        if (!registry_started) {
            registry_start_server();
            registry_started = true;
            since = time_ms();
        } else if (time_ms() - since > start_wait_ms) {
            return nullptr;
        } else {
            sleep_ms(REGISTRY_RETRY_MS); // the registry needs a moment to listen
        }
    }
}

std::vector<registry_match> registry_read_matches(io_stream *registry, const std::string &host)
{
    std::vector<registry_match> matches;
    char line[100];
    bool answered = false; // "end" or "failed" came
    while (!answered &&
           io_getline_within(registry, line, sizeof line, REGISTRY_READ_TIMEOUT_MS) == 0) {
        // Only three characters are compared, so any line beginning "end" closes the answer.
        if (strncmp(line, "end", 3) == 0) {
            answered = true;
            break;
        }
        // Every line that is not an end, "failed" included, is echoed to standard error.
        fprintf(stderr, "Found %s\n", string_shown(line).c_str());
        // "failed" must match exactly, and it also discards any matches gathered before it.
        answered = strcmp(line, "failed") == 0;
        if (answered)
            matches.clear(); // the registry could not search: nothing matched
        else
            matches.push_back(registry_parse_reply(line));
    }
    // The message appears only when the loop stopped without an answer on a stream that has not
    // ended, such as a read timeout.
    if (!answered && !io_stream_ended(registry)) // else it closed the connection early
        fprintf(stderr, "No answer from the nameserver on host %s within %d ms\n", host.c_str(),
                REGISTRY_READ_TIMEOUT_MS);
    return matches;
}

std::vector<registry_match> registry_lookup(const std::string &pattern, const std::string &host)
{
    // The name equals the port here, so registry_connecting_line sees the name as that same number
    // and leaves out " at port".
    if (all_digits(pattern))
        return {{pattern, pattern}};
    fprintf(stderr, "Trying to resolve %s@%s\n", pattern.c_str(), host.c_str());
    io_stream *registry = registry_connect(host);
    if (registry == nullptr) {
        fprintf(stderr, "Could not connect to nameserver on host %s\n", host.c_str());
        return {};
    }
    io_printf(registry, "find %s\n", pattern.c_str());
    // The request must leave the buffer before the reply is awaited, otherwise the read would time
    // out.
    io_flush(registry);
    std::vector<registry_match> matches = registry_read_matches(registry, host);
    io_socket_close(registry);
    return matches;
}

int registry_ask_choice(int count, FILE *answers)
{
    char line[50];
    for (;;) {
        printf("Which is your choice? (1-%d): ", count);
        fflush(stdout);
        // End of input or a read error gives 0, which the caller treats as no choice.
        if (fgets(line, sizeof line, answers) == nullptr)
            return 0;
        // line holds at most 49 characters. The rest of a longer line is drained so it is not read
        // as the next answer.
        if (strchr(line, '\n') == nullptr) { // longer than the buffer: drop the rest
            int c;
            while ((c = fgetc(answers)) != EOF && c != '\n') {
            }
        }
        // Text with no leading number reads as 0 and the question is asked again. "2abc" counts as
        // 2.
        long choice = strtol(line, nullptr, 10);
        if (choice >= 1 && choice <= count)
            return (int)choice;
    }
}

std::string registry_connecting_line(const registry_match &match, const std::string &host,
                                     int port)
{
    std::string line = "Connecting to " + string_shown(match.name);
    if (host != "localhost")
        line += "@" + host;
    // A registry name such as "console" reads as 0, which differs from a port like 5001, so " at
    // port 5001" is added.
    if (registry_port_number(match.name) != port)
        line += " at port " + std::to_string(port);
    return line + "\n";
}

static void show_menu(const std::vector<registry_match> &matches, const std::string &pattern,
                      const std::string &host)
{
    printf("More than one port matched %s@%s:\n", pattern.c_str(), host.c_str());
    printf("Choice  Port#  Port name\n");
    for (size_t i = 0; i < matches.size(); i++)
        printf("%3d.    %5d  %s\n", (int)i + 1, registry_port_number(matches[i].port),
               string_shown(matches[i].name).c_str());
}

int registry_choose_port(const std::string &pattern, const std::string &host, int *port)
{
    *port = -1;
    std::vector<registry_match> matches = registry_lookup(pattern, host);
    if (matches.empty()) {
        printf("No ports found matching %s@%s\n", pattern.c_str(), host.c_str());
        return -1;
    }
    // With a single match, no menu is shown and index 0 is used.
    size_t chosen = 0;
    if (matches.size() > 1) {
        show_menu(matches, pattern, host);
        int choice = registry_ask_choice((int)matches.size(), stdin);
        if (choice == 0) {
            printf("\nNo port chosen\n");
            return -1;
        }
        chosen = choice - 1;
    }
    int number = registry_port_number(matches[chosen].port);
    std::string shown = string_shown(matches[chosen].port);
    // Digits given by the user that name no port go on to the connection's own
    // message; what the registry says must be a port.
    if (!all_digits(pattern) && (number < 1 || number > 65535)) {
        printf("Port number %s is not between 1 and 65535\n", shown.c_str());
        return -1;
    }
    // Only digit patterns reach this, where -1 means a value above INT_MAX, e.g. "99999999999".
    // Other digits such as "0" or "70000" pass here, and the caller's range check reports them.
    if (number < 0) {
        printf("Port number %s is too large\n", shown.c_str());
        return -1;
    }
    printf("%s", registry_connecting_line(matches[chosen], host, number).c_str());
    *port = number;
    return 0;
}
