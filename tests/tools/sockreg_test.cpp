#include <gtest/gtest.h>

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "iob_wn.h"
#include "nst.h"
#include "sockreg_protocol.h"

namespace {

TEST(SockregRequest, LinesSplitIntoCommandNameAndPort)
{
    struct row {
        const char *line, *command, *name, *port;
    };
    const row rows[] = {
        {"find *", "find", "*", ""},
        {"assign win 9000", "assign", "win", "9000"},
        {"  assign\ttty  ", "assign", "tty", ""},
        {"delete w* 12 extra words", "delete", "w*", "12"},
        {"die", "die", "", ""},
        {"", "", "", ""},
    };
    for (const row &r : rows) {
        sockreg_request request = sockreg_split(r.line);
        EXPECT_EQ(request.command, r.command) << r.line;
        EXPECT_EQ(request.name, r.name) << r.line;
        EXPECT_EQ(request.port, r.port) << r.line;
    }
}

TEST(SockregRequest, PortWordsAreDecimalPortsOrNoneAndAnythingElseIsRefused)
{
    struct row {
        const char *word;
        int port;
    };
    const row rows[] = {
        {"", 0},       {"0", 0},         {"1", 1},        {"9000", 9000},
        {"65535", 65535}, {"-5", -1},    {"-1", -1},      {"abc", -1},
        {"9000x", -1}, {"0x10", -1},     {"65536", -1},   {"99999999999999999999", -1},
    };
    for (const row &r : rows)
        EXPECT_EQ(sockreg_port_wanted(r.word), r.port) << r.word;
}

// The protocol on the process's own table, emptied before each test. Automatic
// numbers are compared with each other: the counter is the process's.
class SockregAnswer : public testing::Test {
protected:
    void SetUp() override
    {
        nst_init();
        ASSERT_EQ(ask("delete *"), "end\n");
    }
    std::string ask(const char *line)
    {
        bool die = true;
        std::string answer = sockreg_answer(line, &die);
        EXPECT_FALSE(die) << line;
        return answer;
    }
    int assigned_port(const char *line)
    {
        std::string answer = ask(line);
        return atoi(answer.c_str());
    }
};

TEST_F(SockregAnswer, AssignFindAndDeleteKeepNamesInOrder)
{
    EXPECT_EQ(ask("assign win 9000"), "9000 win\nend\n");
    int tty = assigned_port("assign tty");
    EXPECT_EQ(ask("assign board 0"), std::to_string(tty + 1) + " board\nend\n");
    EXPECT_EQ(ask("find *"), std::to_string(tty + 1) + " board\n" + std::to_string(tty) +
                                 " tty\n9000 win\nend\n");
    EXPECT_EQ(ask("find w*"), "9000 win\nend\n");
    EXPECT_EQ(ask("find nothing"), "end\n");
    EXPECT_EQ(ask("delete t* 77"), "end\n");
    EXPECT_EQ(ask("delete t*"), "end\n");
    EXPECT_EQ(ask("find *"), std::to_string(tty + 1) + " board\n9000 win\nend\n");
}

// The replaced entry is freed (the leak check at exit would see it otherwise),
// and a name holding "*" is replaced only by itself.
TEST_F(SockregAnswer, AssigningANameAgainReplacesIt)
{
    EXPECT_EQ(ask("assign a* 9100"), "9100 a*\nend\n");
    EXPECT_EQ(ask("assign ab 9101"), "9101 ab\nend\n");
    int again = assigned_port("assign a*");
    EXPECT_GT(again, 0);
    EXPECT_NE(again, 9100);
    EXPECT_EQ(ask("find *"), std::to_string(again) + " a*\n9101 ab\nend\n");
}

TEST_F(SockregAnswer, BadRequestsAreRefused)
{
    EXPECT_EQ(ask("FIND *"), "Illegal command FIND\nfailed\n");
    EXPECT_EQ(ask(""), "Illegal command \nfailed\n");
    EXPECT_EQ(ask("assign big 70000"), "Illegal port 70000\nfailed\n");
    EXPECT_EQ(ask("assign x -1"), "Illegal port -1\nfailed\n");
    EXPECT_EQ(ask("assign x abc"), "Illegal port abc\nfailed\n");
    EXPECT_EQ(ask("assign x 12abc"), "Illegal port 12abc\nfailed\n");
    EXPECT_EQ(ask("find *"), "end\n");
}

// A window server of vek's, on 127.0.0.1 through the stream layer; null when the
// port cannot be had here.
io_stream *window_server(int port)
{
    io_stream *server = io_socket_create("localhost", port);
    if (server != nullptr && io_socket_listen(server, 1) != 0) {
        io_socket_close(server);
        return nullptr;
    }
    return server;
}

// A listener on ::1, which the stream layer (IPv4 only) does not make; -1 when the
// host has no IPv6 or the port is taken.
int ipv6_listener(int port)
{
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons((uint16_t)port);
    address.sin6_addr = in6addr_loopback;
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                    listen(fd, 1) != 0)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The ports passed over are used up; one given by the client is taken as it is.
TEST_F(SockregAnswer, AutomaticPortsPassOverPortsThatSomethingListensOn)
{
    int last = assigned_port("assign before");
    io_stream *window = window_server(last + 1);
    int v6 = ipv6_listener(last + 2);
    int other = assigned_port("assign other");
    std::string given = "assign given " + std::to_string(last + 1);
    std::string given_answer = ask(given.c_str());
    if (window != nullptr)
        io_socket_close(window);
    if (v6 >= 0)
        close(v6);
    if (window == nullptr || v6 < 0)
        GTEST_SKIP() << "no listener on loopback ports " << last + 1 << " and " << last + 2;
    EXPECT_GT(other, last + 2); // last + 3 unless another program of the host listens there
    EXPECT_EQ(given_answer, std::to_string(last + 1) + " given\nend\n");
}

// A NUL byte would cut the line short where the server reads it as text: such a
// request is refused whole, and nothing of it is carried out.
TEST_F(SockregAnswer, ARequestHoldingANulByteIsRefused)
{
    bool die = false;
    for (std::string line : {std::string("assign a\0b 7", 12), std::string("assign ab\0", 10),
                             std::string("delete *\0", 9), std::string("die\0", 4)}) {
        EXPECT_EQ(sockreg_answer(line, &die), "failed\n");
        EXPECT_FALSE(die);
    }
    EXPECT_EQ(ask("find *"), "end\n");
    EXPECT_EQ(ask("assign ab 7"), "7 ab\nend\n");
    EXPECT_EQ(sockreg_answer(std::string("delete *\0", 9), &die), "failed\n");
    EXPECT_EQ(ask("find *"), "7 ab\nend\n");
}

// No entry can be made without a name: only the empty pattern could find it.
TEST_F(SockregAnswer, AnAssignWithoutANameIsRefused)
{
    EXPECT_EQ(ask("assign"), "failed\n");
    EXPECT_EQ(ask("assign  "), "failed\n");
    EXPECT_EQ(ask("find"), "end\n");
    EXPECT_EQ(ask("find *"), "end\n");
}

TEST_F(SockregAnswer, DieAsksTheServerToStop)
{
    bool die = false;
    EXPECT_EQ(sockreg_answer("die", &die), "");
    EXPECT_TRUE(die);
    EXPECT_EQ(sockreg_answer("die later", &die), "");
    EXPECT_TRUE(die);
}

} // namespace
