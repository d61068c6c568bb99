#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "nst.h"
#include "sockreg_protocol.h"
#include "sockreg_server.h"

namespace {

// Far beyond what an answer takes, far below what serving the clients one after
// the other would (each silent one kept SOCKREG_CLIENT_TIMEOUT_MS).
constexpr int ANSWER_WAIT_MS = 20000;

// The registry served on a free loopback port by its own thread, with an empty
// table; its trace is kept apart. Stopped with "die" at the end.
class SockregServer : public testing::Test {
protected:
    void SetUp() override
    {
        open_listener();
        start_serving();
    }

    // The listening socket on a free port, with the trace captured from here on.
    void open_listener()
    {
        nst_init();
        bool die;
        ASSERT_EQ(sockreg_answer("delete *", &die), "end\n");
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
        ASSERT_EQ(listen(listener, 128), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        port = ntohs(address.sin_port);
        testing::internal::CaptureStderr();
    }

    void start_serving()
    {
        serving = std::thread([this] { sockreg_serve(listener, port); });
    }

    void TearDown() override
    {
        if (serving.joinable()) {
            close(request("die\n"));
            serving.join();
        }
        testing::internal::GetCapturedStderr();
    }

    // A connection to the server, with a generous time-out for what it reads.
    int connect_client()
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons((uint16_t)port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{ANSWER_WAIT_MS / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        return fd;
    }

    // A client that has sent text (the whole of it, or a part of its line).
    int request(const std::string &text)
    {
        int fd = connect_client();
        EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size());
        return fd;
    }

    // Everything the server sends until it closes; what came when the wait ran out.
    static std::string answer_of(int fd)
    {
        std::string answer;
        char block[4096];
        ssize_t n;
        while ((n = recv(fd, block, sizeof block, 0)) > 0)
            answer.append(block, (size_t)n);
        close(fd);
        return answer;
    }

    // Whether the server closes the connection without sending anything (rather
    // than the wait running out).
    static bool closed_without_a_word(int fd)
    {
        char byte;
        bool closed = recv(fd, &byte, 1, 0) == 0;
        close(fd);
        return closed;
    }

    int listener = -1, port = 0;
    std::thread serving;
};

TEST_F(SockregServer, ARequestBesideHundredsOfSilentAndVanishedClientsIsAnsweredAtOnce)
{
    std::vector<int> half_lines;
    for (int i = 0; i < 300; i++) {
        half_lines.push_back(request("find *"));    // a line never ended
        close(connect_client());                    // gone before a word
        close(request("assign gone"));              // gone halfway through its line
    }
    EXPECT_EQ(answer_of(request("assign mine 9100\n")), "9100 mine\nend\n");
    // Then each silent one is given up on at its time-out, unanswered.
    int closed_unanswered = 0;
    for (int fd : half_lines)
        closed_unanswered += closed_without_a_word(fd);
    EXPECT_EQ(closed_unanswered, 300);
}

// Clients that wait to be taken while the server serves others.
class SockregServerStartedLater : public SockregServer {
protected:
    void SetUp() override { open_listener(); }
};

// With its descriptors used up by silent clients, the server rests from taking
// connections and goes on once their time-outs free some: the client behind them
// is served, never refused for want of a descriptor to check its owner with.
TEST_F(SockregServerStartedLater, RunningOutOfDescriptorsMakesItWaitAndGoOn)
{
    constexpr int HELD = 4; // connections the server can hold within the limit
    std::vector<int> silent;
    for (int i = 0; i < HELD; i++)
        silent.push_back(request("find *"));
    int mine = request("assign mine 9100\n"); // waits in the backlog meanwhile
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit scarce = before;
    scarce.rlim_cur = (rlim_t)(lowest_free + HELD + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &scarce), 0);
    start_serving();
    std::string answer = answer_of(mine);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(answer, "9100 mine\nend\n");
    for (int fd : silent)
        EXPECT_TRUE(closed_without_a_word(fd));
}

// The client that connected first ends its line last: its assign replaces the
// other's.
TEST_F(SockregServer, RequestsTakeEffectInTheOrderTheirLinesComplete)
{
    int first_connected = request("assign both 9001");
    EXPECT_EQ(answer_of(request("assign both 9002\n")), "9002 both\nend\n");
    ASSERT_EQ(send(first_connected, "\n", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(answer_of(first_connected), "9001 both\nend\n");
    EXPECT_EQ(answer_of(request("find *\n")), "9001 both\nend\n");
}

// The trace of one client after the other reads as it always has.
TEST_F(SockregServer, TheTraceNamesEachConnectionAndCommand)
{
    EXPECT_EQ(answer_of(request("assign a 9001\n")), "9001 a\nend\n");
    EXPECT_EQ(answer_of(request("find *\r\n")), "9001 a\nend\n");
    close(request("die\n"));
    serving.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Waiting for connection on port " + std::to_string(port) +
                  "\nGot a connection\nCommand: assign a 9001\n"
                  "Waiting for connection on port " + std::to_string(port) +
                  "\nGot a connection\nCommand: find *\n"
                  "Waiting for connection on port " + std::to_string(port) +
                  "\nGot a connection\nCommand: die\n");
    testing::internal::CaptureStderr(); // for TearDown
}

} // namespace
