/*
 * Takes the host's escaped bytes apart into runs per stream and builds the board's escaped output.
 * The decoder's stream and pending escape carry over between calls of mux_decode. The encoder's
 * last selection carries over between calls of mux_encode, so a selection goes out only when the
 * stream changes.
 */
#include "stream_mux.h"

void mux_decoder_init(mux_decoder *decoder, int stream)
{
    decoder->stream = stream;
    decoder->escape_pending = false;
}

static void add_data(mux_decoded *out, int stream, char byte)
{
    // Bytes join the last run while the stream stays the same, so a doubled 0xFE, a dropped escape
    // or a repeated selection of the same stream does not split a run.
    if (out->runs.empty() || out->runs.back().stream != stream)
        out->runs.push_back({stream, ""});
    out->runs.back().bytes += byte;
}

void mux_decode(mux_decoder *decoder, const std::string &bytes, mux_decoded *out)
{
    for (char c : bytes) {
        unsigned char byte = (unsigned char)c;
        if (decoder->escape_pending) {
            decoder->escape_pending = false;
            if (byte < MUX_STREAMS) {
                decoder->stream = byte;
                out->selected = true;
            } else if (byte == MUX_ESCAPE) {
                add_data(out, decoder->stream, c);
            } else {
                out->bad_escapes.push_back(byte);
            }
        } else if (byte == MUX_ESCAPE) {
            decoder->escape_pending = true;
        } else {
            add_data(out, decoder->stream, c);
        }
    }
}

void mux_encoder_init(mux_encoder *encoder)
{
    encoder->selected = -1;
}

std::string mux_select(mux_encoder *encoder, int stream)
{
    if (stream == encoder->selected)
        return "";
    encoder->selected = stream;
    return std::string{(char)MUX_ESCAPE, (char)stream};
}

std::string mux_encode(mux_encoder *encoder, int stream, const std::string &data)
{
    if (data.empty())
        return "";
    std::string wire = mux_select(encoder, stream);
    for (char c : data) {
        wire += c;
        if ((unsigned char)c == MUX_ESCAPE)
            wire += c;
    }
    return wire;
}
