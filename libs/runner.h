// Starts other programs: the one way vek, vekc and telwin run a command (vekc,
// the cross compiler, sumfix, "start telwin ...", "ls -C", "sockreg &").
//
// A command is a vector of words; words[0] names the program and every word
// reaches it as one argument, as it is: nothing goes through a shell, so blanks,
// quotes, "$", ";" or "*" in a file name, a kernel name or a configuration value
// can never change what runs. A program name containing "/" is used as given;
// otherwise it is looked for in the program directory first (where vek's own
// programs lie), then along PATH, and must be an executable file.
//
// The child gets default signal handling, an empty signal mask and only the
// standard streams: descriptors 3 and up are closed in it. stdio is flushed first
// so that output keeps its order.
//
// runner_run waits for the program and gives its exit status, 0 to 255. A
// program killed by a signal gives 128 + the signal number, one that cannot be
// found or started 127 (after a message on standard error): anything but 0 is a
// failure. With background set the program is started detached - a new session,
// standard streams on /dev/null - and runner_run returns at once: 0 when it was
// started, 127 when not. Its exit is collected without the caller's help, so no
// zombie is left, and it outlives the caller.
#pragma once

#include <string>
#include <vector>

int runner_run(const std::vector<std::string> &words, bool background = false);
// Runs the program like runner_run and waits for it, with its standard error
// collected into *errors instead of shown (a message about a program that cannot
// be started is still written on standard error).
int runner_run_capture_errors(const std::vector<std::string> &words, std::string *errors);
// The same with its standard output collected into *output, its errors shown.
int runner_run_capture_output(const std::vector<std::string> &words, std::string *output);

// The directory searched before PATH. Until set it is the directory of the
// running executable; the configuration sets it to the program directory it
// derives (an empty text searches PATH alone).
void runner_set_program_dir(const std::string &directory);
const std::string &runner_program_dir();
