// Runs one of the installed programs with its standard output and standard
// error captured apart, or both into one text as a pipe would take them, for
// the companion programs' tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../libs/file_test_support.h"

extern char **environ;

struct program_result {
    int status = -1; // the exit status, 0 to 255
    std::string out, err;
};

// Runs words (words[0] a path) in directory; the captures go through files there.
// merged: the error output goes where the standard output goes, into out.
inline program_result run_program(const std::vector<std::string> &words,
                                  const std::string &directory, bool merged = false)
{
    std::string out_path = directory + "/.stdout", err_path = directory + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (merged)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv;
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    program_result result;
    pid_t child;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status;
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = file_text(out_path);
    result.err = file_text(err_path);
    remove(out_path.c_str());
    remove(err_path.c_str());
    return result;
}

inline std::string installed(const std::string &program)
{
    return std::string(VEK_ROOT) + "/bin/" + program;
}
