#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "file_test_support.h"
#include "runner.h"

namespace {

// A scratch directory, with the program directory pointed at it for the test.
struct Scratch : testing::Test {
    TempTree tree;
    std::string dir = tree.root;
    std::string saved_program_dir;
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        saved_program_dir = runner_program_dir();
        runner_set_program_dir(dir);
    }
    void TearDown() override { runner_set_program_dir(saved_program_dir); }
    void script(const std::string &name, const std::string &body, mode_t mode = 0755)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), mode);
    }
    // What a foreground command writes on standard output.
    std::string output_of(const std::vector<std::string> &words, int *status = nullptr)
    {
        std::string path = dir + "/stdout";
        fflush(stdout);
        int saved = dup(1);
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, 1);
        close(file);
        int result = runner_run(words);
        dup2(saved, 1);
        close(saved);
        if (status)
            *status = result;
        return file_text(path);
    }
    // Waits, without a time limit of its own, until a file has some content.
    std::string wait_for_file(const std::string &path)
    {
        for (;;) {
            std::string text = file_text(path);
            if (!text.empty() && text.back() == '\n')
                return text;
            usleep(10000);
        }
    }
};

using Runner = Scratch;

} // namespace

TEST_F(Runner, EveryWordArrivesAsOneInertArgument)
{
    std::string nasty = "a b; touch " + dir + "/pwned $(touch " + dir + "/pwned) `x` | & > < * ' \" \\";
    EXPECT_EQ(output_of({"printf", "[%s]\n", nasty, "", "two words"}),
              "[" + nasty + "]\n[]\n[two words]\n");
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
}

TEST_F(Runner, ResultIsTheExitStatus)
{
    struct Case {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "exit 255"}, 255},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM}, // a signal death is a failure
        {{"sh", "-c", "kill -PIPE $$"}, 128 + SIGPIPE}, // default handling, even if ignored here
        {{"no-such-program-anywhere"}, 127},
        {{"./no/such/path"}, 127},
        {{}, 127},
    };
    signal(SIGPIPE, SIG_IGN);
    for (const Case &c : cases)
        EXPECT_EQ(runner_run(c.words), c.status) << (c.words.empty() ? "(none)" : c.words.back());
    signal(SIGPIPE, SIG_DFL);
}

TEST_F(Runner, ACapturedStreamIsCollectedWhole)
{
    struct Case {
        int (*run)(const std::vector<std::string> &, std::string *);
        const char *to_it; // the shell's redirection onto the captured stream
    } cases[] = {
        {runner_run_capture_errors, " >&2"},
        {runner_run_capture_output, ""},
    };
    for (const Case &c : cases) {
        std::string text = "stale";
        // More than a pipe holds, so that the child would block if nobody read.
        std::string command = std::string("head -c 200000 /dev/zero") + c.to_it + "; echo end" +
                              c.to_it + "; exit 4";
        EXPECT_EQ(c.run({"sh", "-c", command}, &text), 4) << command;
        EXPECT_EQ(text.size(), 200004u) << command;
        EXPECT_EQ(text.substr(text.size() - 4), "end\n") << command;
        EXPECT_EQ(c.run({"no-such-program-anywhere"}, &text), 127);
        EXPECT_EQ(text, "");
    }
}

TEST_F(Runner, ProgramDirectoryComesBeforePath)
{
    script("true", "exit 7");
    EXPECT_EQ(runner_run({"true"}), 7);
    script("false", "exit 9", 0644); // not executable: PATH's false runs
    EXPECT_EQ(runner_run({"false"}), 1);
    script("only-here", "echo \"$0 $1\"");
    EXPECT_EQ(output_of({"only-here", "x"}), dir + "/only-here x\n");
    runner_set_program_dir("");
    EXPECT_EQ(runner_run({"true"}), 0);
    EXPECT_EQ(runner_run({"only-here"}), 127);
    EXPECT_EQ(runner_run({dir + "/only-here"}), 0); // a name with "/" is used as given
}

TEST_F(Runner, NoDescriptorLeaksIntoChildren)
{
    int leaked = open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(dup2(leaked, 57), 0);
    std::string fds = output_of({"sh", "-c", "ls /proc/$$/fd"});
    close(57);
    close(leaked);
    EXPECT_EQ(fds.find("57"), std::string::npos) << fds;
    EXPECT_EQ(fds.find(std::to_string(leaked) + "\n"), std::string::npos) << fds;
}

TEST_F(Runner, BackgroundStartIsDetachedAndOutlivesItsParent)
{
    script("lingers", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 30");
    std::string pid_file = dir + "/pid";
    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) // the parent of the background program, which ends at once
        _exit(runner_run({"lingers", pid_file}, true));
    int status;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    pid_t child = (pid_t)std::stol(wait_for_file(pid_file));
    EXPECT_EQ(kill(child, 0), 0); // still running after its parent ended
    EXPECT_EQ(getsid(child), child); // leads a session of its own
    for (int fd = 0; fd <= 2; fd++) {
        char target[64] = {};
        std::string link = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(fd);
        EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "/dev/null") << fd;
    }
    kill(child, SIGKILL);
}

TEST_F(Runner, BackgroundStartReturnsAtOnceAndLeavesNoZombie)
{
    script("sleeper", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; read line; exit 0");
    std::string pid_file = dir + "/pid";
    // The program waits for input that /dev/null ends at once, so it ends by itself.
    EXPECT_EQ(runner_run({"sleeper", pid_file}, true), 0);
    pid_t child = (pid_t)std::stol(wait_for_file(pid_file));
    // Collected by the runner: it ends up gone, not a zombie of this process.
    while (kill(child, 0) == 0)
        usleep(10000);
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);

    script("blocked", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 30");
    std::string second = dir + "/pid2";
    EXPECT_EQ(runner_run({"blocked", second}, true), 0); // returned while it sleeps
    pid_t sleeping = (pid_t)std::stol(wait_for_file(second));
    EXPECT_EQ(kill(sleeping, 0), 0);
    kill(sleeping, SIGKILL);
    EXPECT_EQ(runner_run({"no-such-program-anywhere"}, true), 127);
}
