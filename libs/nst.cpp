#include "nst.h"

#include <cstdlib>
#include <cstring>

#include "growbuf.h"
#include "strings.h"
#include "table.h"
#include "xmem.h"

static table names; // key: char * (the table's own copy), value: nst_entry *
static bool initialised = false;
static int next_port = 8790;

void nst_init()
{
    if (initialised)
        return;
    if (table_init_sorted(&names, sizeof(char *), sizeof(nst_entry *), table_cmp_string) != 0)
        return;
    initialised = true;
}

int nst_next_port()
{
    if (next_port > 65535)
        return -1;
    return next_port++;
}

nst_entry *nst_entry_new(const char *name)
{
    if (name == nullptr)
        return nullptr;
    char *copy = string_dup(name);
    if (copy == nullptr)
        return nullptr;
    nst_entry *entry = static_cast<nst_entry *>(xmalloc(sizeof(nst_entry)));
    entry->name = copy;
    entry->port = -1;
    return entry;
}

void nst_entry_free(nst_entry *entry)
{
    VEK_ASSERT(entry != nullptr && entry->name != nullptr);
    free(entry->name);
    xfree(entry);
}

// The table's own copy of the name at a found position.
static char *stored_key(int32_t position)
{
    char *key;
    memcpy(&key, names.slots + (size_t)position * names.slot_size, sizeof key);
    return key;
}

int nst_add(nst_entry *entry, int port)
{
    if (!initialised || entry == nullptr || entry->name == nullptr)
        return -1;
    if (port < 1)
        port = nst_next_port();
    if (port < 1)
        return -1;
    char *key = string_dup(entry->name);
    if (key == nullptr)
        return -1;
    int32_t position;
    char *replaced = table_find(&names, &key, &position) ? stored_key(position) : nullptr;
    if (table_sorted_insert(&names, &key, &entry) != 0) {
        free(key);
        return -1;
    }
    free(replaced);
    entry->port = port;
    return 0;
}

int nst_remove(const char *name)
{
    int32_t position;
    if (!initialised || name == nullptr || !table_find(&names, &name, &position))
        return 1;
    char *key = stored_key(position);
    table_sorted_delete(&names, &name);
    free(key);
    return 0;
}

int nst_find(const char *pattern, growbuf *list)
{
    if (!initialised || pattern == nullptr || list == nullptr)
        return -1;
    growbuf_clear(list);
    int32_t position;
    void *key_bytes;
    void *value_bytes;
    table_iter_reset(&names, &position);
    while (table_iter_next(&names, &position, &key_bytes, &value_bytes)) {
        char *name;
        nst_entry *entry;
        memcpy(&name, key_bytes, sizeof name);
        memcpy(&entry, value_bytes, sizeof entry);
        VEK_ASSERT(entry != nullptr);
        if (glob_match(name, pattern) && growbuf_push_ptr(list, entry) != 0)
            return -1;
    }
    return 0;
}

// Left to right; after a mismatch only the most recent "*" takes one more text
// character and matching resumes behind it. Earlier stars need no retry: whatever
// they could take more, the later star can take as well.
int glob_match(const char *text, const char *pattern)
{
    const char *star = nullptr; // the pattern just after the latest "*"
    const char *resume = nullptr; // the text that "*" is to take next on a retry
    while (*text) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = text;
        } else if (*pattern == *text) {
            pattern++;
            text++;
        } else if (star != nullptr) {
            pattern = star;
            text = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == 0;
}
