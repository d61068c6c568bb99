// What the configuration's own files share (vekpath.cpp: the store;
// vekpath_vars.cpp: variables files and the shell's commands; vekpath_dirs.cpp:
// directories, kernel and architecture; vekpath_vekc.cpp: what vekc asks).
// Nothing outside them includes this; everyone else uses vekpath.h.
#pragma once

#include <string>

#include "table.h"

// The text pointer stored in a layer's key or value bytes.
char *cfg_text_at(const void *bytes);
// Takes the name out of the layer, freeing its copies.
void cfg_unset_variable(table *layer, const char *name);
// path_dirname and path_join as strings, empty when out of memory.
std::string cfg_dirname_of(const std::string &path);
std::string cfg_joined(const std::string &directory, const std::string &name);
