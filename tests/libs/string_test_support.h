// Helpers of tests of functions that hand back new strings and string arrays.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "strings.h"

// Takes ownership of a new string and gives its text.
inline std::string take(char *string)
{
    EXPECT_NE(string, nullptr);
    std::string text = string ? string : "";
    free(string);
    return text;
}

// Takes ownership of a null-terminated array of new strings and gives its words.
inline std::vector<std::string> take_words(char **words)
{
    std::vector<std::string> result;
    for (char **word = words; *word != nullptr; word++)
        result.push_back(*word);
    string_array_free(words);
    return result;
}
