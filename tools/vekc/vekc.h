// vekc, the build driver: every command-line word in order is a setting (stored
// in the configuration's top layer), a source (c, s, S, o: handed to the
// compiler and counted as an input), a source list (lis: its words handled in
// its place, one level deeper, at most 20 levels), "-o" and the output name, or
// a word for the compiler. It then runs the architecture's "%sgcc" from its own
// directory with the compiler command, and sumfix on the linked file; "-c",
// "-S" or "-E" on the command line itself compile only.
//
// The linked file is named by the first "-o", else by cfg_linked_file_name (the
// rule vek's "load" uses too). An output name with a source suffix is refused,
// and so is a link without VEK_CODE_ADDR, and any build whose LIB is not found. Exit status: 0 built (and after the
// SHOW_PATHS listing), 1 no input files, -1 every error.
#pragma once

int vekc_main(int argc, char **argv);
