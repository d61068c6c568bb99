// Helpers of tests that work with files: a directory tree of the test's own under
// the temporary area, removed with everything in it, and a file's whole text.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct TempTree {
    std::string root; // with symbolic links resolved, as the programs see it
    TempTree()
    {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vek-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            char *resolved = realpath(pattern.c_str(), nullptr);
            root = resolved ? resolved : pattern;
            free(resolved);
        }
        EXPECT_FALSE(root.empty()) << "no temporary directory";
    }
    ~TempTree()
    {
        if (!root.empty()) {
            EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0) << "removing " << root;
        }
    }
    std::string path(const std::string &relative) const { return root + "/" + relative; }
    // Makes the directories on the way as needed.
    std::string file(const std::string &relative, const std::string &content = "") const
    {
        std::string full = path(relative);
        for (size_t slash = full.find('/', root.size() + 1); slash != std::string::npos;
             slash = full.find('/', slash + 1))
            mkdir(full.substr(0, slash).c_str(), 0755);
        std::ofstream out(full, std::ios::binary);
        out << content;
        EXPECT_TRUE(out.good()) << "writing " << full;
        return full;
    }
    std::string dir(const std::string &relative) const
    {
        file(relative + "/.keep");
        return path(relative);
    }
};

inline std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
