#include "sockreg_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "iob_wn.h"
#include "nst.h"
#include "peer_owner.h"
#include "sockreg_protocol.h"
#include "version.h"
#include "xmem.h"

namespace {

// Connections the host may hold for the loop to take: a burst of clients waits
// there rather than being turned away to try again a second later.
constexpr int LISTEN_BACKLOG = 128;
// A pause in taking connections when the process has no descriptor left for one.
constexpr int ACCEPT_REST_MS = 100;

enum client_mode {
    READING,   // its request line is not whole yet
    ANSWERING, // its answer goes out as the client takes it
    CLOSING,   // all is said, and our side closed: the client's close is awaited,
               // so that no byte it still sends makes the host reset the connection
               // and drop the answer before the client has read it
};

struct client {
    int fd;
    client_mode mode = READING;
    std::string line;    // the request line so far
    std::string answer;  // what the client has not taken yet
    bool input_ended = false; // it sends nothing more
    uint32_t since;      // when it came, last took part of its answer, or was told all
};

// What a look at a client comes to.
enum step_result { GOES_ON, ENDS, DIES };

// The listening socket on the registry's port of the loopback address; -1 when
// no socket can be made. While another program holds the port it retries every
// 2 ms, saying so once.
int open_server()
{
    bool retry_told = false;
    for (;;) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            printf("Cannot open socket port %d\n", SOCKREG_PORT);
            fflush(stdout);
            return -1;
        }
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(SOCKREG_PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            listen(fd, LISTEN_BACKLOG) == 0)
            return fd;
        if (!retry_told) {
            printf("Cannot create server on socket port %d, retrying\n", SOCKREG_PORT);
            fflush(stdout);
            retry_told = true;
        }
        close(fd);
        sleep_ms(2);
    }
}

void tell_waiting(int port)
{
    fprintf(stderr, "Waiting for connection on port %d\n", port);
}

// A descriptor kept in reserve for the owner check, which needs one of its own:
// the process's descriptors run out at the connection taken before, so that taking
// connections rests (ACCEPT_REST_MS) rather than take one it cannot check.
struct check_reserve {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ~check_reserve()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Whether the connection's peer is another user's (or cannot be found), with the
// reserved descriptor free for the check meanwhile.
bool refused_with_reserve(int fd, check_reserve *reserve)
{
    if (reserve->fd >= 0)
        close(reserve->fd);
    bool refused = peer_refused(fd, "sockreg");
    reserve->fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return refused;
}

// Takes every connection waiting, in the order they came; another user's are
// refused and end at once. False when the process has no descriptor left.
bool take_connections(int listener, int port, uint32_t now, check_reserve *reserve,
                      std::vector<client> *clients)
{
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (refused_with_reserve(fd, reserve)) {
            shutdown(fd, SHUT_WR);
            clients->push_back(client{fd, CLOSING, "", "", false, now});
            tell_waiting(port);
            continue;
        }
        fprintf(stderr, "Got a connection\n");
        clients->push_back(client{fd, READING, "", "", false, now});
    }
}

// What one read of a client gives, never waiting: bytes (added to text), nothing
// yet, or the end of what it sends (it closed its side, or the connection broke).
enum read_result { READ_BYTES, READ_NOTHING, READ_END };

read_result receive(int fd, std::string *text)
{
    char block[1024];
    ssize_t n;
    while ((n = recv(fd, block, sizeof block, 0)) < 0 && errno == EINTR) {
    }
    if (n > 0) {
        text->append(block, (size_t)n);
        return READ_BYTES;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? READ_NOTHING : READ_END;
}

// Takes what the client sent into its line: true once the line is whole, ended
// by "\n" or "\r" or cut at SOCKREG_LINE_MAX characters (the rest is never read).
bool line_whole(client *c)
{
    std::string text;
    if (receive(c->fd, &text) == READ_END)
        c->input_ended = true;
    for (char byte : text) {
        if (byte == '\n' || byte == '\r')
            return true;
        c->line += byte;
        if ((int)c->line.size() == SOCKREG_LINE_MAX)
            return true;
    }
    return false;
}

// Reads and drops what a client sends once its line is whole: a socket closed
// with input unread is reset, which can cost the client its answer.
void drop_input(client *c)
{
    std::string dropped;
    for (int reads = 0; !c->input_ended && reads < 64; reads++) {
        read_result result = receive(c->fd, &dropped);
        if (result == READ_END)
            c->input_ended = true;
        if (result != READ_BYTES)
            break;
        dropped.clear();
    }
}

// Milliseconds until the client's deadline: its mode's time-out from when it
// came, last took part of its answer, or was told all.
int time_left(const client &c, uint32_t now)
{
    uint32_t spent = now - c.since;
    uint32_t limit = SOCKREG_CLIENT_TIMEOUT_MS;
    return spent >= limit ? 0 : (int)(limit - spent);
}

bool past_deadline(const client &c, uint32_t now)
{
    return time_left(c, now) == 0;
}

// Sends what the client takes of its answer now; false when the client is gone.
bool send_answer(client *c, uint32_t now)
{
    while (!c->answer.empty()) {
        ssize_t n = send(c->fd, c->answer.data(), c->answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0) {
            fprintf(stderr, "Error in io_write\n"); // as every stream of the system says it
            return false;
        }
        c->answer.erase(0, (size_t)n);
        c->since = now;
    }
    return true;
}

// Sends what the client takes of its answer; once it is all out, our side of the
// connection closes.
step_result go_on_answering(client *c, uint32_t now)
{
    if (!send_answer(c, now))
        return ENDS;
    if (c->answer.empty()) {
        shutdown(c->fd, SHUT_WR);
        c->mode = CLOSING;
        c->since = now;
        return GOES_ON;
    }
    return past_deadline(*c, now) ? ENDS : GOES_ON;
}

// Carries out the client's request and starts its answer on its way.
step_result answer(client *c, uint32_t now)
{
    fprintf(stderr, "Command: %s\n", c->line.c_str());
    bool die;
    c->answer = sockreg_answer(c->line, &die);
    if (die)
        return DIES;
    c->mode = ANSWERING;
    c->since = now;
    return go_on_answering(c, now);
}

// One look at a client: what it sent, what it took, and its deadline.
step_result step(client *c, uint32_t now)
{
    switch (c->mode) {
    case READING:
        if (line_whole(c))
            return answer(c, now);
        // Gone before its line was whole, or silent too long: no answer.
        return c->input_ended || past_deadline(*c, now) ? ENDS : GOES_ON;
    case ANSWERING:
        drop_input(c);
        return go_on_answering(c, now);
    case CLOSING:
        drop_input(c);
        return c->input_ended || past_deadline(*c, now) ? ENDS : GOES_ON;
    }
    return ENDS;
}

// Waits until a connection comes (unless taking them rests), a client sends or
// has room for its answer, or a deadline falls.
void wait_for_work(int listener, bool taking, const std::vector<client> &clients)
{
    std::vector<pollfd> watched;
    int timeout = taking ? -1 : ACCEPT_REST_MS;
    if (taking)
        watched.push_back({listener, POLLIN, 0});
    uint32_t now = time_ms();
    for (const client &c : clients) {
        short events = c.input_ended ? 0 : POLLIN;
        if (c.mode == ANSWERING)
            events |= POLLOUT;
        watched.push_back({c.fd, events, 0});
        int left = time_left(c, now);
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    while (poll(watched.data(), watched.size(), timeout) < 0 && errno == EINTR) {
    }
}

} // namespace

void sockreg_serve(int listener, int port)
{
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    std::vector<client> clients;
    check_reserve reserve;
    tell_waiting(port);
    bool taking = true;
    for (;;) {
        uint32_t now = time_ms();
        taking = take_connections(listener, port, now, &reserve, &clients);
        std::vector<client> going_on;
        for (size_t i = 0; i < clients.size(); i++) {
            client_mode before = clients[i].mode;
            step_result result = step(&clients[i], now);
            if (result == DIES) {
                going_on.insert(going_on.end(), clients.begin() + (long)i, clients.end());
                for (const client &open : going_on)
                    close(open.fd);
                close(listener);
                return;
            }
            if (before != CLOSING && (result == ENDS || clients[i].mode == CLOSING))
                tell_waiting(port); // its exchange is over
            if (result == GOES_ON)
                going_on.push_back(clients[i]);
            else
                close(clients[i].fd);
        }
        clients.swap(going_on);
        wait_for_work(listener, taking, clients);
    }
}

int sockreg_run()
{
    printf("sockreg version %s\n", VEK_VERSION);
    fflush(stdout);
    signal(SIGPIPE, SIG_IGN);
    nst_init();
    int listener = open_server();
    if (listener < 0)
        return 1;
    sockreg_serve(listener, SOCKREG_PORT);
    return -1;
}
