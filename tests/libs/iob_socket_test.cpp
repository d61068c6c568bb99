/*
 * Exercises the socket streams over loopback: how they are named and which ports they take, how a
 * failed lookup, connect or listen leaves them, the order in which a server hands out waiting
 * connections, how a peer's close shows up as end of input and a later write as an error, and that
 * closing streams ends their threads. The connection fixture and connect_in_turn build clients and
 * accepted streams from the support helpers. Whenever a test looks into a stream's shared state,
 * it takes that state's lock first, because the stream's thread changes it meanwhile.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "io_test_support.h"
#include "iob_wn.h"

namespace {

// A client connected to a server, with the server's side of the connection.
struct connection {
    io_stream *server = nullptr;
    io_stream *client = nullptr;
    io_stream *accepted = nullptr;

    // Stops at the first step that fails and leaves the later members null; ok() tells whether all
    // three came.
    connection()
    {
        server = loopback_server();
        if (server == nullptr)
            return;
        client = loopback_client(bound_port(server));
        // Takes the client's connection with a time-out of -1, as the other tests here do.
        accepted = io_socket_accept(server, -1);
    }
    // A test that closes one of the three itself sets it to nullptr, so the destructor does not
    // close that stream a second time.
    ~connection()
    {
        io_socket_close(accepted);
        io_socket_close(client);
        io_socket_close(server);
    }
    bool ok() const { return server && client && accepted; }
};

// Clients that connect one after the other, each sending its text once the
// server holds its connection; they are added to clients.
void connect_in_turn(io_stream *server, const std::vector<std::string> &texts,
                     std::vector<io_stream *> *clients)
{
    for (const std::string &text : texts) {
        io_stream *client = loopback_client(bound_port(server));
        // A failed ASSERT only returns from this void helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_NE(client, nullptr);
        // Waits until the server's thread has put this client in its accepted list before the text
        // goes out. This makes the list's order the order of texts: the third client, for example,
        // waits for a size of 3.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> guard(server->state->lock);
            return server->state->accepted.size() == clients->size() + 1;
        }));
        io_puts(client, text.c_str());
        io_flush(client);
        clients->push_back(client);
    }
}

// Every test ends with all the threads it started gone.
class IoSocket : public ThreadsEndWithTheTest {};

TEST_F(IoSocket, StreamsAreNamedByHostAndPort)
{
    io_stream *stream = io_socket_create("localhost", 8123);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->name, "localhost:8123");
    EXPECT_EQ(stream->kind, IO_SOCKET);
    EXPECT_EQ(stream->socket_state, SOCKET_CREATED);
    io_socket_close(stream); // no thread yet: freed at once
    connection link;
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(link.accepted->name, "Connected client");
    EXPECT_EQ(link.accepted->socket_state, SOCKET_CONNECTED);
    EXPECT_EQ(link.server->socket_state, SOCKET_LISTENING);
}

// A port beyond the TCP range is refused, not taken modulo 65536 (70000 would
// otherwise be port 4464); 0 stays, for a listener on any free port.
TEST_F(IoSocket, PortsOutsideTheTcpRangeAreRefused)
{
    // Each port outside 0..65535 gives null and prints nothing.
    for (int port : {70000, 65536, -1, -65536, INT_MAX, INT_MIN}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(io_socket_create("127.0.0.1", port), nullptr) << port;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << port;
    }
    // sin_port is held in network byte order, hence ntohs. 4464 is accepted on its own, which
    // shows that 70000 is not folded into it.
    for (int port : {0, 1, 4464, 65535}) {
        io_stream *stream = io_socket_create("127.0.0.1", port);
        ASSERT_NE(stream, nullptr) << port;
        EXPECT_EQ(ntohs(stream->address.sin_port), port);
        EXPECT_EQ(stream->name, "127.0.0.1:" + std::to_string(port));
        io_socket_close(stream);
    }
}

TEST_F(IoSocket, AnUnknownHostIsReported)
{
    testing::internal::CaptureStderr();
    // The .invalid top-level domain is reserved and never resolves, so the lookup always fails.
    EXPECT_EQ(io_socket_create("no-such-host.invalid", 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't locate host no-such-host.invalid\n");
}

TEST_F(IoSocket, ConnectingToNobodyFailsAndLeavesTheStream)
{
    // Binding a server and closing it leaves a loopback port that nobody listens on, so the
    // connect is refused.
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    int port = bound_port(server);
    io_socket_close(server);
    io_stream *client = io_socket_create("127.0.0.1", port);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(io_socket_connect(client), -1);
    EXPECT_EQ(client->socket_state, SOCKET_CREATED);
    io_socket_close(client);
}

TEST_F(IoSocket, ListeningTwiceOnOnePortFails)
{
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    io_stream *second = io_socket_create("127.0.0.1", bound_port(server));
    ASSERT_NE(second, nullptr);
    // The port is still bound by the first server; the failed listen leaves the stream as it was
    // created.
    EXPECT_EQ(io_socket_listen(second, 5), -1);
    EXPECT_EQ(second->socket_state, SOCKET_CREATED);
    io_socket_close(second);
    io_socket_close(server);
}

// Connections that wait are handed out newest first; each one reads its own bytes;
// the server's event clears with the last.
TEST_F(IoSocket, SeveralClientsAreAcceptedNewestFirstAndEachRead)
{
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    std::vector<io_stream *> clients;
    ASSERT_NO_FATAL_FAILURE(connect_in_turn(server, {"aa", "bb", "cc"}, &clients));
    int which;
    // A waiting connection wakes the wait but is no byte: the call gives -1 with which set to 0.
    EXPECT_EQ(io_getchar_multiple_inputs(&server, &which, -1, 1), -1);
    EXPECT_EQ(which, 0); // a connection is pending
    std::string order;
    for (int i = 0; i < 3; i++) {
        // A time-out of 0 takes a connection only if one is already waiting.
        io_stream *accepted = io_socket_accept(server, 0);
        ASSERT_NE(accepted, nullptr);
        order += read_bytes(accepted, 2);
        io_socket_close(accepted);
    }
    EXPECT_EQ(order, "ccbbaa");
    // The server's event clears once the last waiting connection is taken; after that, a 20 ms
    // wait finds nothing either.
    EXPECT_FALSE(server->state->data_event.load());
    EXPECT_EQ(io_socket_accept(server, 0), nullptr);
    EXPECT_EQ(io_socket_accept(server, 20), nullptr);
    for (io_stream *client : clients)
        io_socket_close(client);
    io_socket_close(server);
}

// A server that serves one client after the other takes them in arrival order.
TEST_F(IoSocket, TheOldestWaitingConnectionCanBeTakenFirst)
{
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    std::vector<io_stream *> clients;
    ASSERT_NO_FATAL_FAILURE(connect_in_turn(server, {"a", "b", "c"}, &clients));
    std::string order;
    for (int i = 0; i < 3; i++) {
        // Takes the front of the list, the connection that came first.
        io_stream *accepted = io_socket_accept_oldest(server, 0);
        ASSERT_NE(accepted, nullptr);
        order += read_bytes(accepted, 1);
        io_socket_close(accepted);
    }
    EXPECT_EQ(order, "abc");
    EXPECT_FALSE(server->state->data_event.load());
    EXPECT_EQ(io_socket_accept_oldest(server, 0), nullptr);
    for (io_stream *client : clients)
        io_socket_close(client);
    io_socket_close(server);
}

TEST_F(IoSocket, APeerThatClosesGivesEndOfInputOnce)
{
    connection link;
    ASSERT_TRUE(link.ok());
    io_puts(link.client, "xy");
    io_flush(link.client);
    io_socket_close(link.client);
    link.client = nullptr;
    io_stream *streams[] = {link.accepted};
    int which;
    EXPECT_EQ(io_getchar_multiple_inputs(streams, &which, -1, 1), 'x');
    EXPECT_EQ(io_getchar_multiple_inputs(streams, &which, -1, 1), 'y');
    // After "xy", the end is told as -1 with which 0.
    EXPECT_EQ(io_getchar_multiple_inputs(streams, &which, -1, 1), -1);
    EXPECT_EQ(which, 0);
    EXPECT_TRUE(io_stream_ended(link.accepted));
    // An ended stream no longer wakes the wait for several inputs, so this is a plain time-out
    // with which -1.
    EXPECT_EQ(io_getchar_multiple_inputs(streams, &which, 0, 1), -1);
    EXPECT_EQ(which, -1); // no longer wakes the wait
    EXPECT_EQ(io_getchar(link.accepted, -1), -1); // a single reader is told again
    EXPECT_EQ(link.accepted->socket_state, SOCKET_CONNECTED); // kept until closed
}

TEST_F(IoSocket, WritingAfterThePeerClosedIsAnErrorNotTheEnd)
{
    connection link;
    ASSERT_TRUE(link.ok());
    io_socket_close(link.accepted);
    link.accepted = nullptr;
    // Waits until the client has seen the end, so that every write below goes to a connection the
    // peer has closed.
    ASSERT_TRUE(eventually([&] { return io_stream_ended(link.client); }));
    testing::internal::CaptureStderr();
    int result = 0;
    // The system may still take the first writes before the peer's refusal comes back, hence up to
    // 100 tries until one fails.
    for (int i = 0; i < 100 && result >= 0; i++)
        result = io_write(link.client, "data", 4);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errors, "Error in io_write\n");
}

TEST_F(IoSocket, WritingToASocketNotConnectedIsRefused)
{
    io_stream *stream = io_socket_create("localhost", 9);
    ASSERT_NE(stream, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(io_write(stream, "abc", 3), -1);
    io_puts(stream, "abc");
    io_flush(stream);
    std::string errors = testing::internal::GetCapturedStderr();
    // 35 is the length of that message with its newline.
    EXPECT_EQ(errors.substr(0, 35), "Attempt to write to invalid socket\n");
    // The flush of the three bytes io_puts buffered reports last. The system's reason comes before
    // it.
    const std::string flush_line = "Error on write: stream localhost:9.  Tried to write 3 chars, ret= -1\n";
    ASSERT_GE(errors.size(), flush_line.size());
    EXPECT_EQ(errors.substr(errors.size() - flush_line.size()), flush_line);
    EXPECT_NE(errors.find("\nwrite: "), std::string::npos); // the system's reason
    // The failed flush drops the buffered bytes instead of keeping them for a later try.
    EXPECT_EQ(bytequeue_count(&stream->output), 0); // the bytes are gone
    io_socket_close(stream);
}

// Closing a stream whose thread is blocked wakes the thread, which frees the
// record and ends: none is left behind, spinning or not.
TEST_F(IoSocket, ClosingWakesAndEndsTheThreads)
{
    int before = threads_at_start;
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    io_stream *client = loopback_client(bound_port(server));
    ASSERT_NE(client, nullptr);
    io_stream *accepted = io_socket_accept(server, -1);
    ASSERT_NE(accepted, nullptr);
    // The server, the client and the accepted stream each have a thread of their own.
    EXPECT_EQ(thread_count(), before + 3);
    io_socket_close(server);
    // Closing the listening server ends only its own thread; the connected pair keeps theirs.
    EXPECT_TRUE(eventually([&] { return thread_count() == before + 2; }));
    io_socket_close(accepted);
    io_socket_close(client);
    EXPECT_TRUE(eventually([&] { return thread_count() == before; }));
}

// A reader that waits for room in a full queue also ends when its stream closes.
TEST_F(IoSocket, ClosingWakesAReaderWaitingForRoom)
{
    int before = threads_at_start;
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    io_stream *client = loopback_client(bound_port(server));
    io_stream *accepted = io_socket_accept(server, -1);
    ASSERT_NE(accepted, nullptr);
    // The server is closed first, so that only the pair's threads remain to be counted.
    io_socket_close(server);
    std::string bytes(5000, 'z');
    // More bytes than the accepted stream queues, so its reader ends up waiting for room, which
    // the check below waits to see.
    io_write(client, bytes.data(), (int)bytes.size());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(accepted->state->lock);
        return accepted->state->reader_waiting;
    }));
    io_socket_close(accepted);
    io_socket_close(client);
    EXPECT_TRUE(eventually([&] { return thread_count() == before; }));
}

TEST_F(IoSocket, ConnectionsNobodyTookAreClosedWithTheServer)
{
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    io_stream *client = loopback_client(bound_port(server));
    ASSERT_NE(client, nullptr);
    // Waits until the server's thread holds the connection, so that the close finds one that
    // nobody took.
    ASSERT_TRUE(eventually([&] { return server->state->data_event.load(); }));
    io_socket_close(server);
    // Closing the server closes that connection, and the client sees its end.
    EXPECT_TRUE(eventually([&] { return io_stream_ended(client); }));
    io_socket_close(client);
}

} // namespace
