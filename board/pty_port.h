// The pseudo-terminal that stands for the board's serial port. The board holds
// the master side; the host opens the slave by its path as its serial port. The
// board keeps its own descriptor of the slave open, set raw (8 bits, no echo, no
// translation), so the master never sees a hang-up while hosts come and go.
#pragma once

#include <string>

struct pty_port {
    int master = -1; // non-blocking
    int slave = -1;
    std::string path;
};

// The result is empty, or why no pseudo-terminal could be had.
std::string pty_open(pty_port *port);
void pty_close(pty_port *port);
