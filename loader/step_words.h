// The words of the loader's continuations, named where they are read: the
// memory map's operations (memblock.cpp) and the loading commands
// (download_parts.h) share them. Each is made with its words in the order of its
// record; a continuation whose words are its own alone (download_boot.cpp,
// download_load.cpp) names them beside it.
#pragma once

#include <cstddef>
#include <cstdint>

// A reply to a request of an operation: (reply, operation).
struct reply_words {
    const char *reply;
    intptr_t operation;
};
inline reply_words reply_of(const intptr_t *args)
{
    return {(const char *)args[0], args[1]};
}

// A step of an operation: (operation).
struct step_words {
    intptr_t operation;
};
inline step_words step_of(const intptr_t *args)
{
    return {args[0]};
}

// A step of an operation at a place in its list: (operation, index).
struct index_words {
    intptr_t operation;
    size_t index;
};
inline index_words index_of(const intptr_t *args)
{
    return {args[0], (size_t)args[1]};
}
