// The control channel: a Unix-domain socket on which tests and demos steer the
// board. One command per line; each is answered by zero or more data lines and
// then one status line, "ok" or "error: <why>". Several clients may be connected
// at once. Texts take the escapes \r \n \t \e \0 \\ and \xNN.
//
//     help                      the commands
//     path                      the pseudo-terminal the host opens as its port
//     status                    kernel, stage (bootstrap.h), line speed, pacing
//                               and the fault knobs
//     send <stream> <text>      the board sends text on a board stream (0 to 31)
//     raw <text>                bytes straight onto the line, no stream selection
//     reset                     the kernel restarts and sends "RESET"
//     power off                 the board is dead: it hears and sends nothing
//     power on [<ms>]           its bootstrap waits ms (default 1000) for "BS",
//                               then the kernel starts and sends "RESET"
//     report <pid> <body>       a process report frame as the board sends one,
//                               e.g. "report 5 0;K" or "report 2 1200;Xbus error"
//     exit <pid> [<code>]       the process ends and reports ";K" (code decimal)
//     halt <pid> [<reason>]     the process halts and reports ";X<reason>"
//     drop|corrupt|garbage|fejunk <n>   the next n replies are lost, go out with a
//                               bad checksum, follow junk, follow 0xFE junk
//     delay <ms>                every reply waits ms before it goes out (0: off)
//     bytewise <ms>             board output one byte at a time, ms apart (0: off)
//     pace on|off               line pacing at the host's speed
//     park [<ms>]               the next request is answered "W" and completed ms
//                               later; without ms when "release" comes
//     release                   completes the requests that park holds
//     clear                     every fault knob off
//     kernel <name>             the name that "wkn" answers from now on
//     log                       every request received ("log clear" empties it):
//                               <ms> <letter> <seq> <pid> <status> <text>
//     start <addr> [<name>]     a program at addr runs as a new process (named
//                               after its Executable block unless a name is
//                               given); answers its number
//     ps                        the processes: <pid> <program|call> <running|stopped>
//                               <pc> <fp> <name>
//     map                       the memory map, one block a line in its text form
//     functions                 the function table: <address> <name> <signature>
//     peek <addr> <n>           n bytes of board memory as hex digits
//     poke <addr> <hex>         writes board memory (ROM too)
//     quit                      boardsim ends
#pragma once

#include <string>

std::string control_open(const std::string &socket_path);
void control_close();
void control_set_port_path(const std::string &path);
// One command line; the whole reply, each line ended by "\n".
std::string control_execute(const std::string &line);
const char *control_help_text();
