// Helpers shared by the configuration tests: temporary trees of files, and
// running a check in a freshly started copy of the test program, which sees the
// configuration store exactly as a program start does.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "iob_wn.h"
#include "table.h"
#include "vekpath.h"

// A directory tree under the temporary area, removed with everything in it.
struct TempTree {
    std::string root;
    TempTree()
    {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vek-config-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            char *resolved = realpath(pattern.c_str(), nullptr);
            root = resolved ? resolved : pattern;
            free(resolved);
        }
    }
    ~TempTree()
    {
        if (!root.empty() && system(("rm -rf '" + root + "'").c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", root.c_str());
    }
    std::string path(const std::string &relative) const { return root + "/" + relative; }
    // Makes the directories on the way as needed.
    std::string file(const std::string &relative, const std::string &content = "") const
    {
        std::string full = path(relative);
        for (size_t slash = full.find('/', root.size() + 1); slash != std::string::npos;
             slash = full.find('/', slash + 1))
            mkdir(full.substr(0, slash).c_str(), 0755);
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::string dir(const std::string &relative) const
    {
        file(relative + "/.keep");
        return path(relative);
    }
};

// Stays in a directory for its lifetime.
struct InDirectory {
    std::string saved;
    explicit InDirectory(const std::string &directory)
    {
        char here[4096];
        saved = getcwd(here, sizeof here) ? here : "/";
        EXPECT_EQ(chdir(directory.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(saved.c_str()), 0); }
};

// Runs check in a fresh copy of this program; it returns "" when all is well,
// else what went wrong (shown as the child's error output).
template <typename Check> void in_fresh_process(Check check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string problem = check();
            fprintf(stderr, "%s", problem.c_str());
            exit(problem.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, "fast");
}

// "" when equal, else both texts for the failure message.
inline std::string differs(const std::string &what, const std::string &got, const std::string &expected)
{
    return got == expected ? "" : what + ":\n--- got\n" + got + "\n--- expected\n" + expected + "\n";
}

// A layer of its own, so that parser cases never meet each other.
struct Layer {
    table t;
    Layer() { EXPECT_EQ(table_init_sorted(&t, sizeof(char *), sizeof(char *), table_cmp_string), 0); }
    ~Layer()
    {
        int32_t position;
        void *key, *value;
        table_iter_reset(&t, &position);
        while (table_iter_next(&t, &position, &key, &value)) {
            char *text;
            memcpy(&text, key, sizeof text);
            free(text);
            memcpy(&text, value, sizeof text);
            free(text);
        }
        free(t.slots);
    }
    std::string value(const std::string &name) const
    {
        const char *v = cfg_table_lookup(&t, name.c_str());
        return v ? v : "(unset)";
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        int32_t position;
        void *key;
        table_iter_reset(&t, &position);
        while (table_iter_next(&t, &position, &key, nullptr)) {
            char *text;
            memcpy(&text, key, sizeof text);
            result.push_back(text);
        }
        return result;
    }
};

// An output stream, as the shell hands its commands, whose text lands in a file.
struct CapturedStream {
    io_stream stream;
    FILE *file = tmpfile();
    CapturedStream()
    {
        stream.kind = IO_CONSOLE;
        stream.output_fd = fileno(file);
        EXPECT_EQ(bytequeue_init(&stream.output, 1023), 0);
    }
    ~CapturedStream()
    {
        bytequeue_free(&stream.output);
        fclose(file);
    }
    // What reached the file so far (only flushed text does), then starts afresh.
    std::string take()
    {
        struct stat status;
        fstat(fileno(file), &status);
        std::string text(status.st_size, '\0');
        if (pread(fileno(file), text.data(), text.size(), 0) != (ssize_t)text.size())
            text = "(read failed)";
        EXPECT_EQ(ftruncate(fileno(file), 0), 0);
        lseek(fileno(file), 0, SEEK_SET);
        return text;
    }
};
