/*
 * Resolves a command's program name to an executable file, starts it with posix_spawn, and then
 * does one of three things: waits for its exit status, leaves a detached thread to reap it, or
 * reads one of its output streams through a pipe. start is the shared path. It finds the program
 * with find_program, builds a null-terminated argv pointing into the caller's words, and has
 * prepare set up the child. That setup covers default signal dispositions, an empty mask,
 * /dev/null streams when in the background, an optional stream redirect, and closing every
 * descriptor from 3 up. The program directory is process-wide state, worked out lazily from
 * /proc/self/exe unless set first.
 */
#include "runner.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

static std::string program_dir;
static bool program_dir_known = false;

static std::string directory_of_executable()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    std::string executable(path, length);
    size_t slash = executable.rfind('/');
    // The root directory keeps its slash: "/vek" gives "/" and "/usr/bin/vek" gives "/usr/bin". A
    // path without a slash gives "", which find_program treats as no program directory.
    return slash == std::string::npos ? "" : executable.substr(0, slash == 0 ? 1 : slash);
}

void runner_set_program_dir(const std::string &directory)
{
    program_dir = directory;
    // Once set, even to "", the executable's own directory is never looked up again.
    program_dir_known = true;
}

const std::string &runner_program_dir()
{
    if (!program_dir_known)
        runner_set_program_dir(directory_of_executable());
    return program_dir;
}

static bool is_executable_file(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

static std::string search_path()
{
    if (const char *path = getenv("PATH"))
        return path;
    // Without PATH, the system's default search path from confstr is used. The length it reports
    // includes the terminating NUL, which the resize drops; a length of 0 leaves an empty string.
    size_t length = confstr(_CS_PATH, nullptr, 0);
    std::string fallback(length, '\0');
    confstr(_CS_PATH, fallback.data(), length);
    fallback.resize(length > 0 ? length - 1 : 0);
    return fallback;
}

// The file to run for a program name, or "" when there is none.
static std::string find_program(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return name;
    // The program directory becomes the first colon-separated entry, so a program there wins over
    // PATH. When it is empty the list starts with ":", and that first empty entry is skipped
    // because start is still 0.
    std::string directories = runner_program_dir() + ":" + search_path();
    size_t start = 0;
    for (;;) {
        size_t colon = directories.find(':', start);
        // For the last entry colon is npos, so colon - start wraps to a huge count and substr
        // takes the rest of the string.
        std::string directory = directories.substr(start, colon - start);
        // An empty entry of PATH means the current directory; an empty program
        // directory means none.
        if (start > 0 || !directory.empty()) {
            // With PATH "/bin::/usr/bin" the candidates after the program directory are
            // "/bin/name", "./name" and "/usr/bin/name".
            std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
            if (is_executable_file(candidate))
                return candidate;
        }
        if (colon == std::string::npos)
            return "";
        start = colon + 1;
    }
}

// RAII for the spawn attributes and file actions.
struct spawn_setup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    spawn_setup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~spawn_setup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// capture_fd, when not -1, becomes the child's stream `captured` (1 or 2).
static void prepare(spawn_setup &setup, bool background, int capture_fd, int captured)
{
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // A full default set resets signals this process ignores, so the child does not inherit them
    // as ignored. An empty mask unblocks every signal in the child.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (background) {
        // A new session detaches the child from the caller's controlling terminal and process
        // group.
        flags |= POSIX_SPAWN_SETSID;
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (capture_fd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, capture_fd, captured);
    posix_spawnattr_setflags(&setup.attributes, flags);
    // Descriptors are closed after the dup2 action has run, so the pipe end at capture_fd (3 or
    // above) is copied onto stream 1 or 2 before its own number is closed.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
}

static int wait_for(pid_t child)
{
    int status;
    // A wait interrupted by a signal is retried; any other error is reported as 127, like a
    // program that could not run.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return 127;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 127;
}

static int cannot_run(const std::string &name, int error)
{
    fprintf(stderr, "Cannot run %s: %s\n", name.c_str(), strerror(error));
    fflush(stderr);
    return 127;
}

// Spawns the program; 0 and the child, or the failure's status after its message.
static int start(const std::vector<std::string> &words, bool background, int capture_fd,
                 int captured, pid_t *child)
{
    if (words.empty() || words[0].empty()) {
        fputs("Cannot run an empty command\n", stderr);
        return 127;
    }
    std::string program = find_program(words[0]);
    if (program.empty())
        return cannot_run(words[0], ENOENT);

    // argv points into the caller's strings, which outlive the posix_spawn call. The const_cast
    // only matches posix_spawn's signature; the strings are not written.
    std::vector<char *> argv;
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);

    spawn_setup setup;
    prepare(setup, background, capture_fd, captured);
    // Every stdio output stream is flushed so that text buffered by the caller appears before the
    // child's output.
    fflush(nullptr);
    int error = posix_spawn(child, program.c_str(), &setup.actions, &setup.attributes,
                            argv.data(), environ);
    // posix_spawn returns the error number rather than setting errno.
    return error != 0 ? cannot_run(words[0], error) : 0;
}

int runner_run(const std::vector<std::string> &words, bool background)
{
    pid_t child;
    if (int failed = start(words, background, -1, 0, &child))
        return failed;
    if (!background)
        return wait_for(child);
    // The thread holds the pid by value and only waits; the exit status is thrown away.
    std::thread([child] { wait_for(child); }).detach(); // reaps it when it ends
    return 0;
}

// Runs the program with its stream `captured` (1 or 2) collected into *text.
static int run_capturing(const std::vector<std::string> &words, int captured, std::string *text)
{
    // Cleared first, so a failed start leaves the text empty.
    text->clear();
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of other programs started meanwhile. The child gets the
    // write end only through the dup2 onto its stream.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return cannot_run(words.empty() ? "" : words[0], errno);
    pid_t child;
    int failed = start(words, false, pipe_fds[1], captured, &child);
    // The parent's write end must be closed here. Without that, read would never see end of file,
    // because this process would still hold a writer.
    close(pipe_fds[1]);
    if (failed == 0) {
        char buffer[4096];
        ssize_t count;
        // Reads until end of file. An interrupted read is retried; another error stops reading,
        // but the child is still waited for.
        while ((count = read(pipe_fds[0], buffer, sizeof buffer)) != 0)
            if (count > 0)
                text->append(buffer, count);
            else if (errno != EINTR)
                break;
    }
    close(pipe_fds[0]);
    return failed != 0 ? failed : wait_for(child);
}

int runner_run_capture_errors(const std::vector<std::string> &words, std::string *errors)
{
    return run_capturing(words, 2, errors);
}

int runner_run_capture_output(const std::vector<std::string> &words, std::string *output)
{
    return run_capturing(words, 1, output);
}
