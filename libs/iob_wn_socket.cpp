// Socket streams: clients, listening servers with their acceptor, accepted
// connections with their reader, and closing.
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "iob_wn_parts.h"
#include "peer_owner.h"

namespace {

// Receives blocks into the stream's input queue until the peer closes, recv fails, or
// iob_queue_input returns false, and in that last case it leaves without marking the stream ended.
// It then waits for the stop flag that io_socket_close sets and frees the record itself, so a
// started reader owns the stream's end.
void socket_reader(io_stream *stream)
{
    unsigned char block[IOB_READ_BLOCK];
    for (;;) {
        ssize_t n = recv(stream->os_handle, block, sizeof block, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is an orderly close by the peer, and also what recv returns after io_socket_close
        // shuts the socket down; zero and any error other than EINTR both end the input.
        if (n <= 0) {
            iob_mark_ended(stream);
            break;
        }
        if (!iob_queue_input(stream, block, (int)n))
            break;
    }
    iob_wait_for_stop(stream);
    iob_stream_free(stream);
}

// Accepts connections for a listening stream and queues each new descriptor in state->accepted,
// where accept_pending takes them. It runs until io_socket_close sets stop, then frees the record.
void socket_acceptor(io_stream *stream)
{
    io_stream_state *state = stream->state;
    for (;;) {
        int fd = accept4(stream->os_handle, nullptr, nullptr, SOCK_CLOEXEC);
        // errno is saved before taking the lock, because locking could change it.
        int error = errno;
        std::unique_lock<std::mutex> hold(state->lock);
        // Stop is checked under the lock after accept returns, so a descriptor accepted while the
        // server closes is closed here instead of queued for nobody.
        if (state->stop) {
            iob_close_descriptor(fd); // caught while the server closes
            break;
        }
        if (fd >= 0) {
            state->accepted.push_back(fd);
            // The data event is raised under the lock, but waiters are woken only after unlocking,
            // so they can take the lock at once.
            bool raised = iob_raise_data_event(stream);
            hold.unlock();
            iob_wake_waiters(raised);
        } else if (error != EINTR) {
            // Out of descriptors, for example: rest instead of spinning.
            state->wake.wait_for(hold, std::chrono::milliseconds(IOB_ERROR_BACKOFF_MS),
                                 [state] { return state->stop; });
        }
    }
    iob_stream_free(stream);
}

void start_socket_library()
{
    // Only the first call changes the SIGPIPE disposition; later calls do nothing.
    static bool started = false;
    if (!started) {
        signal(SIGPIPE, SIG_IGN); // a peer that went away is an error result
        started = true;
    }
}

// Resolves host to its first IPv4 address. getaddrinfo is given no service, so the port is written
// into the copied address afterwards.
bool resolve_host(const char *host, int port, sockaddr_in *address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    *address = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    address->sin_port = htons((uint16_t)port);
    freeaddrinfo(found);
    return true;
}

// A blocking connect. A signal can interrupt it while the connection keeps going, so in that case
// the socket is polled for writability and SO_ERROR gives the result.
bool connect_socket(int fd, const sockaddr_in *address)
{
    if (connect(fd, reinterpret_cast<const sockaddr *>(address), sizeof *address) == 0)
        return true;
    if (errno != EINTR)
        return false;
    // Interrupted: the connection goes on in the background; wait for its result.
    pollfd wait{fd, POLLOUT, 0};
    // No timeout: this waits as long as the connection attempt takes, retrying polls a signal cuts
    // short.
    while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Takes the newest, or the oldest, pending connection of a listening stream.
io_stream *accept_pending(io_stream *server, int timeout, bool oldest)
{
    // Only a listening socket stream has pending connections; any other stream gives nullptr
    // before any wait.
    if (server == nullptr || server->kind != IO_SOCKET || server->socket_state != SOCKET_LISTENING)
        return nullptr;
    if (iob_wait_for_events(&server, 1, timeout) < 0)
        return nullptr;
    int fd = -1;
    {
        io_stream_state *state = server->state;
        std::lock_guard<std::mutex> guard(state->lock);
        std::vector<int> &pending = state->accepted;
        if (!pending.empty()) {
            // With pending descriptors [5, 7, 9], oldest takes 5 and newest takes 9, leaving [7,
            // 9] or [5, 7].
            fd = oldest ? pending.front() : pending.back();
            pending.erase(oldest ? pending.begin() : pending.end() - 1);
        }
        // The data event is cleared only once the queue is empty, so a later wait still sees the
        // connections that remain.
        if (pending.empty())
            state->data_event.store(false);
    }
    if (fd < 0)
        return nullptr;
    // The accepted connection gets its own stream and reader thread, which frees that stream when
    // its input ends and it is closed.
    io_stream *stream =
        iob_stream_alloc("Connected client", IO_SOCKET, IOB_SERIAL_INPUT, IOB_SERIAL_OUTPUT);
    stream->socket_state = SOCKET_CONNECTED;
    stream->os_handle = fd;
    iob_start_thread(stream, socket_reader);
    return stream;
}

} // namespace

ssize_t iob_socket_write_step(io_stream *stream, const unsigned char *data, size_t n)
{
    ssize_t done;
    // MSG_DONTWAIT keeps the send from blocking and MSG_NOSIGNAL keeps a vanished peer from
    // raising SIGPIPE; a full buffer returns 0 so the caller can wait, and other errors stay
    // negative.
    while ((done = send(stream->os_handle, data, n, MSG_DONTWAIT | MSG_NOSIGNAL)) < 0 &&
           errno == EINTR) {
    }
    return done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : done;
}

io_stream *io_socket_create(const char *host, int port)
{
    if (port < 0 || port > 65535)
        return nullptr; // no such TCP port: never wrapped onto another one
    start_socket_library();
    sockaddr_in address;
    if (!resolve_host(host, port, &address)) {
        fprintf(stderr, "Couldn't locate host %s\n", host);
        return nullptr;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // The stream is named after its target, for example "localhost:8080"; it is neither connected
    // nor listening yet and has no thread.
    io_stream *stream = iob_stream_alloc(std::string(host) + ":" + std::to_string(port),
                                         IO_SOCKET, IOB_SERIAL_INPUT, IOB_SERIAL_OUTPUT);
    stream->socket_state = SOCKET_CREATED;
    stream->address = address;
    stream->os_handle = fd;
    return stream;
}

int io_socket_connect(io_stream *stream)
{
    // Only a stream still in SOCKET_CREATED may connect, so a stream cannot connect twice or
    // connect after listen.
    if (stream == nullptr || stream->kind != IO_SOCKET || stream->socket_state != SOCKET_CREATED)
        return -1;
    if (!connect_socket(stream->os_handle, &stream->address))
        return -1;
    stream->socket_state = SOCKET_CONNECTED;
    // The reader starts only after the connection is made; before that the stream has no thread
    // and io_socket_close frees it directly.
    iob_start_thread(stream, socket_reader);
    return 0;
}

int io_socket_listen(io_stream *stream, int backlog)
{
    if (stream == nullptr || stream->kind != IO_SOCKET || stream->socket_state != SOCKET_CREATED)
        return -1;
    int on = 1;
    // SO_REUSEADDR lets the server bind a port whose earlier connections are still winding down;
    // its result is ignored.
    setsockopt(stream->os_handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(stream->os_handle, reinterpret_cast<sockaddr *>(&stream->address),
             sizeof stream->address) != 0 ||
        listen(stream->os_handle, backlog) != 0)
        return -1;
    stream->socket_state = SOCKET_LISTENING;
    iob_start_thread(stream, socket_acceptor);
    return 0;
}

io_stream *io_socket_accept(io_stream *server, int timeout)
{
    return accept_pending(server, timeout, false);
}

io_stream *io_socket_accept_oldest(io_stream *server, int timeout)
{
    return accept_pending(server, timeout, true);
}

bool io_socket_refuse_stranger(io_stream *client, const char *server)
{
    // When peer_refused reports the client as refused, the client is closed and true returned; the
    // caller must not use it after that.
    if (!peer_refused(client->os_handle, server))
        return false;
    io_socket_close(client);
    return true;
}

void io_socket_close(io_stream *stream)
{
    if (stream == nullptr || stream->kind != IO_SOCKET)
        return;
    io_stream_state *state = stream->state;
    iob_forget_pending(stream);
    // Without a thread nothing else holds the record, so it is freed here at once.
    if (!state->has_thread) {
        iob_stream_free(stream);
        return;
    }
    // Wake the thread out of its receive or accept; it closes the socket itself,
    // so the descriptor cannot be reused under it.
    shutdown(stream->os_handle, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(state->lock);
    // After stop is set, the thread frees the record, so the caller must not touch the stream
    // again.
    state->stop = true;
    state->wake.notify_all(); // under the lock: the thread frees the record after
}
