// Port-name table: names mapped to TCP ports, kept in name order (strcmp: byte by
// byte, capitals before small letters), looked up by glob pattern, and the counter
// that hands out new port numbers, 8790 upwards, one per process. The registry
// server keeps its names here; vek uses only the counter.
//
// The caller makes entries with nst_entry_new and frees them with nst_entry_free.
// The table stores a pointer to the entry and a copy of its name of its own, which
// it frees itself when the name is replaced or removed. Adding a name that is
// already there replaces that entry; the old one is then the caller's alone.
#pragma once

struct growbuf;

struct nst_entry {
    char *name; // owned by the entry
    int port;   // -1 until the entry is added
};

// The first call creates the table; later calls do nothing.
void nst_init();

// 8790 on the first call, then 8791 and so on; numbers are never given back. After
// 65535 there are no more: -1, for good.
int nst_next_port();

// A new entry with a copy of name and port -1; null for a null name (or no memory).
nst_entry *nst_entry_new(const char *name);
// An entry without a name, or none, is a failed assertion.
void nst_entry_free(nst_entry *entry);

// Adds the entry under its name with the port, or with nst_next_port() when
// port < 1; the entry's port is set. -1 when the table is not initialised, the entry
// or its name is missing, no port is left or memory runs out; else 0.
int nst_add(nst_entry *entry, int port);
// Takes the entry of exactly that name out of the table (it is not freed): 0, or 1
// when there is none.
int nst_remove(const char *name);
// Empties list (a growbuf of nst_entry pointers) and appends every entry whose name
// matches pattern, in name order. -1 when the table is not initialised, an argument
// is missing or memory runs out; else 0.
int nst_find(const char *pattern, growbuf *list);

// 1 when the whole text matches the pattern, else 0. "*" matches any run of
// characters, the empty run too; every other character matches only itself
// (case-sensitive, no escapes). Time grows with text length times pattern length
// at worst, never exponentially.
int glob_match(const char *text, const char *pattern);
