// The control channel: a Unix-domain socket on which tests and demos steer the
// board. One command per line; each is answered by zero or more data lines and
// then one status line, "ok" or "error: <why>". Several clients may be connected
// at once. Texts take the escapes \r \n \t \e \0 \\ and \xNN.
//
// The commands are listed once, each with its help, in control.cpp's table:
// "help" on the channel and "boardsim -help" show them.
#pragma once

#include <string>

std::string control_open(const std::string &socket_path);
void control_close();
void control_set_port_path(const std::string &path);
// One command line; the whole reply, each line ended by "\n".
std::string control_execute(const std::string &line);
// The lines of "help", from the table.
const char *control_help_text();
