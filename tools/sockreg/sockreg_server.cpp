#include "sockreg_server.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "iob_wn.h"
#include "nst.h"
#include "sockreg_protocol.h"
#include "version.h"
#include "xmem.h"

// The listening stream on the registry's port; null when no socket can be made.
// While another program holds the port it retries every 2 ms, saying so once.
static io_stream *open_server()
{
    bool retry_told = false;
    for (;;) {
        io_stream *server = io_socket_create("localhost", SOCKREG_PORT);
        if (server == nullptr) {
            printf("Cannot open socket port %d\n", SOCKREG_PORT);
            fflush(stdout);
            return nullptr;
        }
        if (io_socket_listen(server, 5) == 0)
            return server;
        if (!retry_told) {
            printf("Cannot create server on socket port %d, retrying\n", SOCKREG_PORT);
            fflush(stdout);
            retry_told = true;
        }
        io_socket_close(server);
        sleep_ms(2);
    }
}

// Reads one request from the connection and answers it; "die" ends the program.
static void serve(io_stream *connection)
{
    char line[SOCKREG_LINE_MAX + 1];
    int length;
    if (io_getline_within(connection, line, sizeof line, SOCKREG_READ_TIMEOUT_MS, &length) != 0)
        return; // closed, or silent, before a whole line came
    fprintf(stderr, "Command: %s\n", line);
    bool die;
    std::string answer = sockreg_answer(std::string(line, length), &die);
    if (die)
        exit(-1);
    io_write_buffered(connection, answer.data(), (int)answer.size());
    io_flush(connection);
}

int sockreg_run()
{
    printf("sockreg version %s\n", VEK_VERSION);
    fflush(stdout);
    nst_init();
    io_stream *server = open_server();
    if (server == nullptr)
        return 1;
    for (;;) {
        fprintf(stderr, "Waiting for connection on port %d\n", SOCKREG_PORT);
        io_stream *connection;
        while ((connection = io_socket_accept_oldest(server, -1)) == nullptr) {
        }
        if (io_socket_refuse_stranger(connection, "sockreg"))
            continue;
        fprintf(stderr, "Got a connection\n");
        serve(connection);
        io_flush(connection);
        io_socket_close(connection);
    }
}
