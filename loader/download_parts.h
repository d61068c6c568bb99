// What the loading commands' own files share (download.cpp: conflicts and
// unload; download_boot.cpp: the bootstrap dialogues). Nothing outside them
// includes this; everyone else uses download.h.
#pragma once

struct io_stream;

// Reads keys from out until y or n, either case (others are ignored): true for
// yes. End of input is no.
bool download_ask_yes_no(io_stream *out);
