/*
 * Splits stream bytes into frames with a small state machine, checks and parses request frames,
 * and builds reply frames. frame_feed appends noise runs and restarted, complete or too-long
 * frames to out in arrival order, and the assembler carries a partial frame from one call to the
 * next. frame_parse_request checks a complete frame's form, then its checksum, then its header,
 * and returns the reason of the first check that fails.
 */
#include "frame_codec.h"

#include "board_text.h"

void frame_assembler_init(frame_assembler *assembler)
{
    assembler->frame.clear();
    assembler->in_frame = false;
    assembler->overflow = false;
    assembler->remaining = -1;
}

static void start_frame(frame_assembler *assembler)
{
    // The frame keeps its own "$", so the parser finds "#" counted from the end.
    assembler->frame = "$";
    assembler->in_frame = true;
    assembler->overflow = false;
    assembler->remaining = -1;
}

static void flush_noise(std::string *noise, std::vector<frame_outcome> *out)
{
    if (!noise->empty())
        out->push_back({FRAME_NOISE, *noise});
    noise->clear();
}

void frame_feed(frame_assembler *assembler, const std::string &bytes,
                std::vector<frame_outcome> *out)
{
    std::string noise;
    for (char c : bytes) {
        if (c == '$') {
            // Noise before the "$" goes out first, keeping the outcomes in arrival order.
            flush_noise(&noise, out);
            if (assembler->in_frame)
                out->push_back({FRAME_RESTARTED, assembler->frame});
            start_frame(assembler);
            continue;
        }
        if (!assembler->in_frame) {
            noise += c;
            continue;
        }
        // Past the limit characters are dropped but still counted, so the frame is read to its
        // end.
        if (assembler->frame.size() < FRAME_REQUEST_LIMIT)
            assembler->frame += c;
        else
            assembler->overflow = true;
        // After "#" the next two characters end the frame whatever they are: "#", then "a"
        // (remaining 1), then "b" (remaining 0) emits it.
        if (assembler->remaining > 0)
            assembler->remaining--;
        else if (c == '#')
            assembler->remaining = 2;
        if (assembler->remaining == 0) {
            out->push_back({assembler->overflow ? FRAME_TOO_LONG : FRAME_COMPLETE,
                            assembler->frame});
            // Later bytes are noise until the next "$".
            frame_assembler_init(assembler);
        }
    }
    // Noise is flushed at the end of every call, so noise split across feeds arrives as separate
    // outcomes.
    flush_noise(&noise, out);
}

uint8_t frame_checksum(const std::string &text)
{
    unsigned sum = 0;
    for (unsigned char c : text)
        sum += c;
    return (uint8_t)sum;
}

std::string frame_parse_request(const std::string &frame, frame_request *request)
{
    // The "#" must sit third from the end: "$H2,5:x#ab" has size 10, so hash is 7.
    size_t hash = frame.size() >= 3 ? frame.size() - 3 : 0;
    if (frame.size() < 4 || frame[0] != '$' || frame[hash] != '#')
        return "form";
    std::string inner = frame.substr(1, hash - 1);
    uint32_t sent;
    if (!hex_parse(frame.substr(hash + 1), &sent) || sent != frame_checksum(inner))
        return "checksum";
    size_t comma = inner.find(','), colon = inner.find(':');
    // find gives the first comma and colon, so the body itself may contain more of either.
    if (inner.empty() || (inner[0] != 'H' && inner[0] != 'S') || comma == std::string::npos ||
        colon == std::string::npos || comma > colon)
        return "header";
    uint32_t seq, pid;
    if (!hex_parse(inner.substr(1, comma - 1), &seq) || seq > 0xFFFF ||
        !hex_parse(inner.substr(comma + 1, colon - comma - 1), &pid))
        return "header";
    // Odd numbers belong to the board's own reports, so a request must use an even one.
    if (seq % 2 != 0)
        return "odd-seq";
    request->letter = inner[0];
    request->seq = seq;
    request->pid = pid;
    request->body = inner.substr(colon + 1);
    return "";
}

static std::string reply_header(uint32_t seq, uint32_t pid)
{
    return "R" + hex_word(seq) + "," + hex_word(pid) + ":";
}

std::string frame_encode_reply(uint32_t seq, uint32_t pid, const std::string &body)
{
    std::string inner = reply_header(seq, pid) + body;
    return "$" + inner + "#" + hex_word(frame_checksum(inner), 2);
}

size_t frame_reply_overhead(uint32_t seq, uint32_t pid)
{
    return reply_header(seq, pid).size() + 4; // "$" and "#" with two digits
}
