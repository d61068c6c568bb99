/*
 * Sends one command line to a board's control socket and gathers the reply up to its closing line.
 * control_tell connects a blocking socket for each call, writes the line and its newline with
 * send_all, then read_answer alternates poll and recv, appending to *answer until answer_complete
 * sees "ok" or "error: " as the last whole line. A quiet gap of CONTROL_ANSWER_WAIT_MS, a receive
 * error or the board closing first ends the wait with a reason. control_answer_ok judges the
 * finished answer.
 */
#include "control_client.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The line that ends an answer: "ok" or "error: <why>".
static bool closing_line(const std::string &line)
{
    // compare(0, 7, ...) tests the prefix; a line shorter than seven characters compares unequal.
    return line == "ok" || line.compare(0, 7, "error: ") == 0;
}

// True once the answer gathered so far ends with its closing line.
static bool answer_complete(const std::string &answer)
{
    // Needs a final '\n'; the search for the previous newline starts before it. For "a\nok\n",
    // rfind from index 3 finds 1, so start is 2 and the line is "ok"; with only one line npos
    // gives start 0.
    if (answer.empty() || answer.back() != '\n')
        return false;
    size_t start = answer.rfind('\n', answer.size() - 2);
    start = start == std::string::npos ? 0 : start + 1;
    return closing_line(answer.substr(start, answer.size() - 1 - start));
}

static bool send_all(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a closed socket an error return instead of SIGPIPE.
        ssize_t sent = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += (size_t)sent;
    }
    return true;
}

// Reads until the closing line; an empty result, or why it stopped short.
static std::string read_answer(int fd, const std::string &socket_path, std::string *answer)
{
    char buffer[4096];
    while (!answer_complete(*answer)) {
        pollfd ready{fd, POLLIN, 0};
        // Each poll starts the timeout again, so the limit applies to a quiet gap, not to the
        // whole answer.
        int n = poll(&ready, 1, CONTROL_ANSWER_WAIT_MS);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return socket_path + ": no answer within " +
                   std::to_string(CONTROL_ANSWER_WAIT_MS / 1000) + " s";
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return socket_path + ": " + strerror(errno);
        if (got == 0)
            return socket_path + ": the board closed the channel before its answer ended";
        answer->append(buffer, (size_t)got);
    }
    return "";
}

std::string control_tell(const std::string &socket_path, const std::string &line,
                         std::string *answer)
{
    answer->clear();
    // A line break would reach the board as two commands.
    if (line.find_first_of("\r\n") != std::string::npos)
        return "a command is one line (write line ends in a text as \\r and \\n)";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path)
        return socket_path + ": socket path too long";
    strcpy(address.sun_path, socket_path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("socket: ") + strerror(errno);
    std::string why;
    if (connect(fd, (sockaddr *)&address, sizeof address) != 0)
        why = socket_path + ": " + strerror(errno);
    else if (!send_all(fd, line + "\n"))
        why = socket_path + ": " + strerror(errno);
    else
        why = read_answer(fd, socket_path, answer);
    close(fd);
    return why;
}

bool control_answer_ok(const std::string &answer)
{
    // The last three bytes must be "ok\n" and stand either alone or after a newline, so "xok\n" is
    // refused and "1\nok\n" accepted.
    return answer.size() >= 3 && answer.compare(answer.size() - 3, 3, "ok\n") == 0 &&
           (answer.size() == 3 || answer[answer.size() - 4] == '\n');
}
