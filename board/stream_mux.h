// The board's end of the stream multiplexing on the serial line. 32 board streams
// share the line. The escape byte 0xFE followed by 0 to 31 selects the stream the
// next bytes belong to (a streambreak from the host is such a selection), 0xFE 0xFE
// stands for one data byte 0xFE, and 0xFE followed by any other byte is dropped
// together with its escape.
//
// A mux_decoder takes the host's bytes apart into runs per stream; its state lasts
// from read to read, so an escape split across two reads decodes correctly. A
// mux_encoder builds the board's output: it selects a stream only when it differs
// from the one selected last and doubles every data byte 0xFE.
#pragma once

#include <string>
#include <vector>

constexpr unsigned char MUX_ESCAPE = 0xFE;
constexpr int MUX_STREAMS = 32;

struct mux_decoder {
    int stream;          // stream of the bytes now arriving; -1 before any selection
    bool escape_pending; // an escape has arrived and its follower has not
};

struct mux_run {
    int stream;
    std::string bytes;
};

struct mux_decoded {
    std::vector<mux_run> runs;    // data in arrival order; neighbours of one stream join
    std::vector<int> bad_escapes; // the byte after each dropped escape
    bool selected = false;        // the bytes held a selection (a streambreak counts)
};

void mux_decoder_init(mux_decoder *decoder, int stream);
void mux_decode(mux_decoder *decoder, const std::string &bytes, mux_decoded *out);

struct mux_encoder {
    int selected; // stream selected last on output; -1 for none
};

void mux_encoder_init(mux_encoder *encoder);
// The selection of a stream, or nothing when it is the one selected already.
std::string mux_select(mux_encoder *encoder, int stream);
std::string mux_encode(mux_encoder *encoder, int stream, const std::string &data);
