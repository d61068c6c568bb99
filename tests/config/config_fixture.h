// Helpers shared by the configuration tests: staying in a directory, and running
// a check on the configuration store as a program start finds it. Temporary
// trees and the output streams the tests read back are the shared test helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "../libs/file_test_support.h"
#include "../libs/io_test_support.h"
#include "iob_wn.h"
#include "table.h"
#include "vekpath.h"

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

// Runs check on the configuration store as a program start finds it (emptied
// before and after); it returns "" when all is well, else what went wrong.
template <typename Check> void with_fresh_configuration(Check check)
{
    cfg_reset();
    std::string problem = check();
    cfg_reset();
    EXPECT_EQ(problem, "");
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
