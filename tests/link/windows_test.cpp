// The source table and the stream windows: servers on the port counter, clients
// accepted, greeted, fed and heard, clients that go away, the refusal of a source
// beyond what one wait can cover, and the automatic open.
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "link_fixture.h"
#include "nst.h"
#include "runner.h"

namespace {

// Runs the loop's wait until the condition holds (accepting, dropping, routing).
bool pump_until(const std::function<bool()> &condition)
{
    return eventually([&] {
        int which;
        io_stream *object;
        int byte = streams_wait_for_input(&which, 0, &object);
        if (byte >= 0)
            route_input_char(which, byte);
        return condition();
    });
}

// Runs the loop's wait until the board has read n bytes; what it read.
std::string pump_to_board(int master, size_t n)
{
    std::string got;
    pump_until([&] {
        pollfd wait{master, POLLIN, 0};
        char block[256];
        if (poll(&wait, 1, 0) > 0)
            if (ssize_t k = read(master, block, sizeof block); k > 0)
                got.append(block, k);
        return got.size() >= n;
    });
    return got;
}

int index_of(io_stream *object)
{
    for (int i = 0; i < source_table_count(); i++)
        if (source_at(i)->object == object)
            return i;
    return -1;
}

TEST(Sources, StartUpHoldsTheConsoleThePortAndTheRawServer)
{
    LinkSetup &link = fresh_link_setup();
    ASSERT_GE(source_table_count(), 3);
    EXPECT_EQ(source_at(0)->kind, SOURCE_CONSOLE);
    EXPECT_EQ(source_at(0)->name, "console");
    EXPECT_EQ(source_at(1)->kind, SOURCE_PORT);
    EXPECT_EQ(source_at(1)->object, link.port);
    EXPECT_EQ(source_at(1)->name, "tty");
    EXPECT_EQ(source_at(2)->kind, SOURCE_WINDOW_SERVER);
    EXPECT_EQ(source_at(2)->stream, RAW_STREAM);
    EXPECT_EQ(source_at(2)->name, "tty:raw");
    EXPECT_EQ(raw_window_of()->title, "Port tty, Raw data");
}

TEST(Sources, RegisteringTwiceRemovingAndTheTwentiethRefused)
{
    fresh_link_setup();
    int base = source_table_count();
    std::vector<io_stream> dummies(IO_MAX_WAIT + 1);
    std::vector<input_source *> records;
    for (int i = 0; base + i < IO_MAX_WAIT; i++)
        records.push_back(register_source(&dummies[i], SOURCE_WINDOW_CLIENT, 9, "dummy"));
    EXPECT_EQ(source_table_count(), IO_MAX_WAIT);
    EXPECT_EQ(register_source(&dummies[0], SOURCE_WINDOW_CLIENT, 9, "again"), records[0])
        << "an object already there gives its record";
    testing::internal::CaptureStderr();
    EXPECT_EQ(register_source(&dummies[IO_MAX_WAIT], SOURCE_WINDOW_CLIENT, 9, "one too many"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot wait on more than 19 sources: one too many refused\n");
    EXPECT_EQ(source_table_count(), IO_MAX_WAIT);

    // Taking out an entry in the middle moves the last one into its place.
    input_source *last = records.back();
    int middle = records[1]->index;
    unregister_source(records[1]);
    EXPECT_EQ(source_at(middle), last);
    EXPECT_EQ(last->index, middle);
    EXPECT_EQ(source_table_count(), IO_MAX_WAIT - 1);
    for (size_t i = 0; i < records.size(); i++)
        if (i != 1)
            unregister_source(records[i]);
    EXPECT_EQ(source_table_count(), base);
    for (int i = 0; i < base; i++)
        EXPECT_EQ(source_at(i)->index, i);
}

TEST(Windows, AClientThatConnectsIsAcceptedFedHeardAndForgotten)
{
    LinkSetup &link = fresh_link_setup();
    stream_window *window = stream_window_of(8);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title, "tty (stream 8)");
    EXPECT_EQ(window->server->name, "tty:8");
    int before = source_table_count();

    io_stream *client = loopback_client(window->tcp_port);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 1; }));
    EXPECT_EQ(source_table_count(), before + 1);
    io_stream *accepted = window->viewers[0].target;
    EXPECT_EQ(source_at(index_of(accepted))->name, "tty (stream 8)");

    demux(sel(8) + "to the client\n");
    EXPECT_EQ(read_bytes(client, 14), "to the client\n") << "no greeting on this path";

    board_reads_now(link.pty.master);
    io_puts(client, "keys");
    io_flush(client);
    EXPECT_EQ(pump_to_board(link.pty.master, 6), sel(8) + "keys");

    io_socket_close(client);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 0; }));
    EXPECT_EQ(source_table_count(), before);
    EXPECT_EQ(index_of(accepted), -1);
}

TEST(Windows, TheGreetingOfAClientThatWasWaitedFor)
{
    fresh_link_setup();
    stream_window *window = stream_window_of(9);
    ASSERT_NE(window, nullptr);
    io_stream *client = loopback_client(window->tcp_port);
    ASSERT_NE(client, nullptr);
    io_stream *accepted = window_accept_client(window, 5000);
    ASSERT_NE(accepted, nullptr);
    std::string greeting = "Connected to <tty (stream 9)>\r\n";
    EXPECT_EQ(read_bytes(client, greeting.size()), greeting);
    EXPECT_EQ(window_viewer_count(window), 1);
    io_socket_close(client);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 0; }));
}

TEST(Windows, AnotherUsersClientIsRefusedAndItsKeysNeverReachTheBoard)
{
    if (getuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    LinkSetup &link = fresh_link_setup();
    stream_window *window = stream_window_of(10);
    ASSERT_NE(window, nullptr);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    testing::internal::CaptureStderr();
    pid_t child = connect_as(65534, window->tcp_port, report[1], "keys");
    close(report[1]);
    int status = -1;
    ASSERT_TRUE(pump_until([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Refused a connection to tty (stream 10) from another user\n");
    char told[256];
    ssize_t n = read(report[0], told, sizeof told);
    close(report[0]);
    EXPECT_EQ(std::string(told, n > 0 ? n : 0),
              "Refused: tty (stream 10) serves only the user who started it\r\n");
    EXPECT_EQ(window_viewer_count(window), 0);
    pollfd board{link.pty.master, POLLIN, 0};
    EXPECT_EQ(poll(&board, 1, 0), 0) << "nothing reached the board";

    // The user's own client is served as before.
    io_stream *client = loopback_client(window->tcp_port);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(pump_until([&] { return window_viewer_count(window) == 1; }));
    io_socket_close(client);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 0; }));
}

TEST(Windows, TheRawWindowShowsEveryByteAndSendsKeysUnchanged)
{
    LinkSetup &link = fresh_link_setup();
    stream_window *raw = raw_window_of();
    io_stream *client = loopback_client(raw->tcp_port);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(raw) == 1; }));
    std::string bytes = sel(10) + "a" + FE + "\x40" + FE + FE + "\n";
    demux(bytes);
    EXPECT_EQ(read_bytes(client, bytes.size()), bytes);

    board_reads_now(link.pty.master);
    io_puts(client, "\xfe\x03raw");
    io_flush(client);
    EXPECT_EQ(pump_to_board(link.pty.master, 5), "\xfe\x03raw");
    io_socket_close(client);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(raw) == 0; }));
}

TEST(Windows, OutOfRangeStreamsHaveNoWindow)
{
    fresh_link_setup();
    EXPECT_EQ(stream_window_of(32), nullptr);
    EXPECT_EQ(stream_window_of(-1), nullptr);
    EXPECT_EQ(open_stream_window(40), nullptr);
    stream_output(-1, "x", 1); // dropped
}

// A start helper of the test's own that records its words, then runs a line of
// shell of the test's choice.
struct RecordingStart {
    TempTree dir;
    std::string log = dir.path("start.log");
    std::string saved = runner_program_dir();
    void write(const std::string &then = "")
    {
        std::string script = dir.path("start");
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> " << log << "\n" << then << "\n";
        chmod(script.c_str(), 0755);
        runner_set_program_dir(dir.root);
    }
    ~RecordingStart() { runner_set_program_dir(saved); }
    std::string calls() { return file_text(log); }
};

// The wait for a client that never comes, shortened for the test.
struct ShortConnectWait {
    ShortConnectWait() { window_connect_wait_ms = 100; }
    ~ShortConnectWait() { window_connect_wait_ms = WINDOW_CONNECT_WAIT_MS; }
};

TEST(Windows, AnAutomaticOpenThatFindsNoClientIsNotTriedAgain)
{
    fresh_link_setup();
    ShortConnectWait wait;
    RecordingStart start;
    start.write();
    set_stream_autoopen(11, 1);
    stream_window *window = stream_window_of(11);
    ASSERT_NE(window, nullptr);
    testing::internal::CaptureStderr();
    stream_output(11, "first", 5); // waits for a client
    stream_output(11, "second", 6);
    std::string told = testing::internal::GetCapturedStderr();
    std::string port = std::to_string(window->tcp_port);
    EXPECT_EQ(start.calls(), "telwin " + port + "@localhost\n");
    EXPECT_EQ(told, "No client connected to port " + port +
                        " for tty (stream 11); \"window 11\" opens it\n");
}

TEST(Windows, AnAutomaticOpenGreetsItsClientWithTheVeryOutput)
{
    fresh_link_setup();
    // The helper connects a client that keeps what it receives.
    RecordingStart start;
    std::string got = start.dir.path("got");
    start.write("/usr/bin/python3 -c 'import socket,sys\n"
                "s=socket.create_connection((\"127.0.0.1\",int(sys.argv[1].split(\"@\")[0])))\n"
                "f=open(sys.argv[2],\"wb\")\n"
                "while d:=s.recv(4096): f.write(d); f.flush()' \"$2\" " + got + " &");
    set_stream_autoopen(12, 1);
    stream_window *window = stream_window_of(12);
    ASSERT_NE(window, nullptr);
    stream_output(12, "hello", 5);
    stream_flush(12);
    ASSERT_EQ(window_viewer_count(window), 1);
    std::string expected = "Connected to <tty (stream 12)>\r\nhello";
    EXPECT_TRUE(eventually([&] { return file_text(got) == expected; })) << file_text(got);
    std::string call = "telwin " + std::to_string(window->tcp_port) + "@localhost\n";
    EXPECT_EQ(start.calls(), call);
    stream_output(12, "more", 4);
    EXPECT_EQ(start.calls(), call) << "a viewer is there: no second start";
}

// The console hears where a window is when it first opens, and for the window
// command; clients that come and go after that are not announced again.
TEST(Windows, TheConsoleHearsOfAWindowsPortOnceAndForTheWindowCommand)
{
    LinkSetup &link = fresh_link_setup();
    RecordingStart start;
    start.write();
    stream_window *window = stream_window_of(14);
    ASSERT_NE(window, nullptr);
    const std::string told =
        "Stream 14's window is open on port " + std::to_string(window->tcp_port) + "\n";
    link.console.all();
    std::vector<io_stream *> clients;
    for (int i = 0; i < 4; i++) {
        clients.push_back(loopback_client(window->tcp_port));
        ASSERT_NE(clients.back(), nullptr);
        ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == (i % 2) + 1; }));
        EXPECT_EQ(link.console.all(), i == 0 ? told : "") << "client " << i;
        if (i % 2 == 1) {
            for (io_stream *client : clients)
                io_socket_close(client);
            clients.clear();
            ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 0; }));
        }
    }
    io_stream *client = loopback_client(window->tcp_port);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(open_stream_window(14), nullptr);
    EXPECT_EQ(link.console.all(), told) << "the window command says where it is";
    io_socket_close(client);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 0; }));
}

// A client that comes when every source slot is taken is refused with that reason
// alone: it did connect, so "No client connected" would be wrong.
TEST(Windows, AClientWithoutASourceSlotIsRefusedForThatReasonOnly)
{
    fresh_link_setup();
    RecordingStart start;
    start.write("/usr/bin/python3 -c 'import socket,sys,time\n"
                "s=socket.create_connection((\"127.0.0.1\",int(sys.argv[1].split(\"@\")[0])))\n"
                "time.sleep(5)' \"$2\" &");
    stream_window *window = stream_window_of(13);
    ASSERT_NE(window, nullptr);
    std::vector<io_stream> dummies(IO_MAX_WAIT);
    std::vector<input_source *> records;
    for (int i = 0; source_table_count() < IO_MAX_WAIT; i++)
        records.push_back(register_source(&dummies[i], SOURCE_WINDOW_CLIENT, 9, "dummy"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_stream_window(13), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot wait on more than 19 sources: tty (stream 13) refused\n");
    EXPECT_EQ(window_viewer_count(window), 0);
    for (input_source *record : records)
        unregister_source(record);
}

} // namespace

namespace {

TEST(Windows, AWindowBeyondWhatOneWaitCoversIsRefusedUntilAskedAgain)
{
    fresh_link_setup();
    ShortConnectWait wait;
    int base = source_table_count();
    std::vector<io_stream> dummies(IO_MAX_WAIT);
    std::vector<input_source *> records;
    for (int i = 0; base + i < IO_MAX_WAIT; i++)
        records.push_back(register_source(&dummies[i], SOURCE_WINDOW_CLIENT, 9, "dummy"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(stream_window_of(20), nullptr);
    stream_output(20, "dropped", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot wait on more than 19 sources: no window for tty:20\n")
        << "said once, not for every output";
    for (input_source *record : records)
        unregister_source(record);
    EXPECT_EQ(stream_window_of(20), nullptr) << "stays refused by itself";
    open_stream_window(20); // the "window" command tries again (no client comes)
    EXPECT_NE(stream_window_of(20), nullptr);
}

// In a fresh start: every port number handed out, then a window is asked for.
bool no_port_left_refuses_the_window()
{
    fresh_link_setup();
    while (nst_next_port() >= 0) {
    }
    testing::internal::CaptureStderr();
    bool refused = stream_window_of(21) == nullptr;
    std::string told = testing::internal::GetCapturedStderr();
    return refused && told == "No TCP port left for tty:21\n";
}

TEST(Windows, NoPortLeftRefusesTheWindowWithAMessage)
{
    EXPECT_EXIT(exit(no_port_left_refuses_the_window() ? 0 : 1), testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

TEST(Windows, AClientThatWentAwayIsNotWrittenToWhileItWaitsToBeForgotten)
{
    fresh_link_setup();
    stream_window *window = stream_window_of(13);
    ASSERT_NE(window, nullptr);
    io_stream *client = loopback_client(window->tcp_port);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 1; }));
    io_stream *accepted = window->viewers[0].target;
    io_socket_close(client);
    ASSERT_TRUE(eventually([&] { return io_stream_ended(accepted); }));
    // Board output comes first (the port wins the wait), many times over.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; i++) {
        stream_output(13, "lost\n", 5);
        stream_flush(13);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 0; }));
}

} // namespace

namespace {

// A loopback connection of the test's own, with a small receive buffer.
int plain_client(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads everything that comes on the descriptor, on a thread, until it ends.
struct Reader {
    int fd;
    std::atomic<size_t> heard{0};
    std::thread thread;
    explicit Reader(int descriptor) : fd(descriptor)
    {
        thread = std::thread([this] {
            char block[65536];
            while (ssize_t n = recv(fd, block, sizeof block, 0))
                if (n > 0)
                    heard += n;
                else if (errno != EINTR)
                    break;
        });
    }
    ~Reader()
    {
        shutdown(fd, SHUT_RDWR);
        thread.join();
        close(fd);
    }
};

// The window's side of the client that connected last: small buffers, so that a
// client that reads nothing is felt soon.
io_stream *newest_client(stream_window *window)
{
    io_stream *client = window->viewers.back().target;
    int small = 4096;
    setsockopt(client->os_handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    return client;
}

TEST(Windows, AClientThatFallsBehindIsCutOffWithoutHoldingTheOthers)
{
    alarm(300); // a write that blocks ends the test instead of hanging it
    fresh_link_setup();
    stream_window *window = stream_window_of(14);
    ASSERT_NE(window, nullptr);
    int stuck = plain_client(window->tcp_port);
    ASSERT_GE(stuck, 0);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 1; }));
    newest_client(window);
    Reader reader(plain_client(window->tcp_port));
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 2; }));

    // Output at the pace the other client reads it: the one that reads nothing
    // falls behind by its whole queue and is cut off; nobody waits for it.
    std::string piece(16000, 'w');
    size_t sent = 0;
    testing::internal::CaptureStderr();
    while (window_viewer_count(window) == 2 && sent < (size_t)64 << 20) {
        stream_output(14, piece.data(), (int)piece.size());
        stream_flush(14);
        sent += piece.size();
        ASSERT_TRUE(pump_until([&] { return reader.heard == sent; })) << reader.heard << " of " << sent;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "A client of tty (stream 14) fell more than 262144 bytes behind its output: "
              "disconnected\n");
    ASSERT_EQ(window_viewer_count(window), 1);
    stream_output(14, piece.data(), (int)piece.size());
    stream_flush(14);
    sent += piece.size();
    EXPECT_TRUE(pump_until([&] { return reader.heard == sent; })) << reader.heard << " of " << sent;
    close(stuck);
    alarm(0);
}

TEST(Windows, AClientThatTakesNothingForTheStallTimeIsCutOff)
{
    fresh_link_setup();
    window_stall_ms = 100;
    stream_window *window = stream_window_of(15);
    ASSERT_NE(window, nullptr);
    int stuck = plain_client(window->tcp_port);
    ASSERT_TRUE(pump_until([&] { return window_viewer_count(window) == 1; }));
    io_stream *client = newest_client(window);
    std::string piece(16000, 's');
    while (io_pending_output(client) == 0) {
        stream_output(15, piece.data(), (int)piece.size());
        stream_flush(15);
    }
    testing::internal::CaptureStderr();
    EXPECT_GE(streams_retry_output(), 0) << "the loop comes back to try again";
    EXPECT_TRUE(pump_until([&] {
        streams_retry_output();
        return window_viewer_count(window) == 0;
    }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "A client of tty (stream 15) did not take its output within 100 ms: disconnected\n");
    EXPECT_EQ(window->open_failed, 1) << "left without viewers, it does not open itself again";
    window_stall_ms = WINDOW_STALL_MS;
    close(stuck);
}

} // namespace
