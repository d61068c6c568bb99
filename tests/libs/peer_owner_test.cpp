/*
 * Tests peer owner lookup: peer_owner_in_table on socket tables given as text, then peer_owner_uid
 * and the refusals on real loopback connections. Endpoints are IPv6 addresses, with IPv4 ones
 * mapped in. peer_owner_tables_only limits the lookup to the socket tables, and TearDown turns it
 * off again.
 */
#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "io_test_support.h"
#include "peer_owner.h"

namespace {

peer_endpoint endpoint(const char *address, int port)
{
    peer_endpoint end;
    std::string text = address;
    // Text without a colon is IPv4 and gets the "::ffff:" prefix, so both families fit the one
    // IPv6 address field.
    if (text.find(':') == std::string::npos)
        text = "::ffff:" + text;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &end.address), 1) << address;
    end.port = port;
    return end;
}

// Rows in the socket-table text layout: a header, well-formed rows, a row of garbage, a row whose
// uid column is "xx", and a last row whose inode column is 0.
const char *const IPV4_TABLE =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:2256 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
    "   1: 0100007F:2256 0100007F:A000 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
    "   2: 0100007F:A000 0100007F:2256 01 00000000:00000000 00:00000000 00000000  1001        0 3 1\n"
    "   3: garbage\n"
    "   4: 0200007F:B000 0100007F:2256 01 00000000:00000000 00:00000000 00000000    xx        0 4 1\n"
    "   5: 0300007F:B000 0100007F:2256 06 00000000:00000000 00:00000000 00000000     0        0 0 1\n";

const char *const IPV6_TABLE =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:C000 00000000000000000000000001000000:2256 01 00000000:00000000 00:00000000 00000000   501        0 5 1\n"
    "   1: 0000000000000000FFFF00000100007F:C001 0000000000000000FFFF00000100007F:2256 01 00000000:00000000 00:00000000 00000000   502        0 6 1\n";

struct TableCase {
    const char *name;
    const char *table;
    peer_endpoint local, remote;
    long owner;
};

// Each case names the two ends from one socket's side, and only a row with that local and remote
// end in that order matches. That is why the client and server sides give different uids, 1001 and
// 1000. -1 means no row matched, as with an empty table.
TEST(PeerOwner, TheRowWhoseEndsMatchBothWaysGivesTheOwner)
{
    const TableCase cases[] = {
        {"the client's side of the connection", IPV4_TABLE, endpoint("127.0.0.1", 0xA000),
         endpoint("127.0.0.1", 0x2256), 1001},
        {"the server's side", IPV4_TABLE, endpoint("127.0.0.1", 0x2256),
         endpoint("127.0.0.1", 0xA000), 1000},
        {"a listening row never matches a connection", IPV4_TABLE,
         endpoint("127.0.0.1", 0x2256), endpoint("127.0.0.1", 0x1234), -1},
        {"a row with a broken owner is passed over", IPV4_TABLE,
         endpoint("127.0.0.2", 0xB000), endpoint("127.0.0.1", 0x2256), -1},
        {"a closed socket's remains own nothing", IPV4_TABLE, endpoint("127.0.0.3", 0xB000),
         endpoint("127.0.0.1", 0x2256), -1},
        {"IPv6 loopback", IPV6_TABLE, endpoint("::1", 0xC000), endpoint("::1", 0x2256), 501},
        {"IPv4 mapped into IPv6", IPV6_TABLE, endpoint("127.0.0.1", 0xC001),
         endpoint("127.0.0.1", 0x2256), 502},
        {"an empty table", "", endpoint("127.0.0.1", 1), endpoint("127.0.0.1", 2), -1},
    };
    for (const TableCase &c : cases)
        EXPECT_EQ(peer_owner_in_table(c.table, c.local, c.remote), c.owner) << c.name;
}

// Reads until end of file or an error; end of file arrives only once every write end of the pipe
// is closed.
std::string read_all(int fd)
{
    std::string text;
    char block[256];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        text.append(block, n);
    return text;
}

class IoSocketOwner : public ThreadsEndWithTheTest {};

// A loopback connection of the test's own user: the server's end and the client's.
class IoOwnConnection : public IoSocketOwner {
protected:
    io_stream *server = nullptr, *client = nullptr, *accepted = nullptr;
    // Each step needs the one before: the client connects to the server's bound port, and the
    // accept yields the server's end of that connection. A failed ASSERT stops SetUp and the test.
    void SetUp() override
    {
        IoSocketOwner::SetUp();
        server = loopback_server();
        ASSERT_NE(server, nullptr);
        client = loopback_client(bound_port(server));
        ASSERT_NE(client, nullptr);
        accepted = io_socket_accept(server, 5000);
        ASSERT_NE(accepted, nullptr);
    }
    void TearDown() override
    {
        // Turned off first, so a test that set it leaves the default lookup for later tests.
        peer_owner_tables_only(false);
        io_socket_close(accepted);
        io_socket_close(client);
        io_socket_close(server);
        IoSocketOwner::TearDown();
    }
};

TEST_F(IoOwnConnection, TheOwnUsersConnectionIsKept)
{
    EXPECT_EQ(peer_owner_uid(accepted->os_handle), (long)getuid());
    EXPECT_EQ(peer_owner_uid(client->os_handle), (long)getuid());
    // Both ends report the test's own uid, so the accepted end is not refused and still carries
    // data to the client.
    EXPECT_FALSE(io_socket_refuse_stranger(accepted, "test server"));
    io_puts(accepted, "kept\n");
    io_flush(accepted);
    EXPECT_EQ(read_bytes(client, 5), "kept\n");
}

// Where the diagnostics service is missing, the socket tables give the owner.
TEST_F(IoOwnConnection, TheTablesAloneGiveTheOwner)
{
    peer_owner_tables_only(true);
    EXPECT_EQ(peer_owner_uid(accepted->os_handle), (long)getuid());
    EXPECT_EQ(peer_owner_uid(client->os_handle), (long)getuid());
}

// With every descriptor of the process in use, neither the service's socket nor
// a table can be opened: the owner is not found, and the peer is refused.
TEST_F(IoOwnConnection, WithNoDescriptorLeftThePeerIsRefused)
{
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // dup returns the lowest free descriptor, which is closed at once. The capture's file then
    // takes it, so a soft limit one above that number leaves nothing to open: with lowest_free 5,
    // the capture takes 5 and a limit of 6 allows only 0 to 5.
    int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    for (bool tables_only : {false, true}) {
        SCOPED_TRACE(tables_only ? "the tables" : "the service");
        peer_owner_tables_only(tables_only);
        testing::internal::CaptureStderr(); // its file opened while it can be
        rlimit none_left = before;
        none_left.rlim_cur = (rlim_t)lowest_free + 1; // the capture's file took one
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
        long owner = peer_owner_uid(accepted->os_handle);
        bool refused = peer_refused(accepted->os_handle, "test server");
        // The limit is restored before anything else needs a descriptor.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(owner, -1);
        EXPECT_TRUE(refused);
        EXPECT_EQ(said, "Refused a connection to test server from a peer not found on this host\n");
        std::string told = "Refused: test server serves only the user who started it\r\n";
        // The refusal also writes a line to the peer. Each round sends one, and it is read here so
        // the next round starts with nothing pending.
        EXPECT_EQ(read_bytes(client, told.size()), told);
    }
    peer_owner_tables_only(false);
    EXPECT_EQ(peer_owner_uid(accepted->os_handle), (long)getuid()) << "found again";
}

TEST_F(IoSocketOwner, AnotherUsersConnectionIsToldAndClosed)
{
    // Only root can connect under another uid. The child made by connect_as connects as 65534 and
    // writes what it receives to report[1].
    if (getuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = connect_as(65534, bound_port(server), report[1]);
    // The parent's copy of the write end is closed so that read_all sees end of file once the
    // child exits.
    close(report[1]);
    io_stream *accepted = io_socket_accept(server, 5000);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(peer_owner_uid(accepted->os_handle), 65534);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(io_socket_refuse_stranger(accepted, "test server"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Refused a connection to test server from another user\n");
    EXPECT_EQ(read_all(report[0]), "Refused: test server serves only the user who started it\r\n");
    close(report[0]);
    int status;
    // A status of 0 means the child exited normally with code 0.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    io_socket_close(server);
}

} // namespace
