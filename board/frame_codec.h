// Packet frames on board stream 1. A request from the host reads
//     "$" letter seq "," pid ":" body "#" checksum
// with the letter H (pid is the host's own number) or S (pid names a board
// process), seq and pid in hexadecimal, and the checksum two hexadecimal digits of
// the sum, modulo 256, of every character between "$" and "#". The board answers
// "$R" seq "," pid ":" body "#" checksum with the request's numbers (upper-case
// hexadecimal, no leading zeros); its own reports carry odd sequence numbers.
//
// The assembler collects frames that arrive in pieces. A "$" starts a frame
// anywhere, also inside one (the broken frame is reported as restarted); a frame
// ends two characters after its "#"; a frame longer than FRAME_REQUEST_LIMIT is
// read to its end and reported as too long; bytes outside frames are noise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t FRAME_REQUEST_LIMIT = 2048; // characters from "$" to the checksum
constexpr size_t FRAME_REPLY_LIMIT = 499;    // what the host assembles at most

enum frame_outcome_kind { FRAME_COMPLETE, FRAME_TOO_LONG, FRAME_RESTARTED, FRAME_NOISE };

struct frame_outcome {
    frame_outcome_kind kind;
    std::string text; // the frame (cut at the limit when too long), or the noise
};

struct frame_assembler {
    std::string frame;
    bool in_frame;
    bool overflow;
    int remaining; // characters still due after "#"; -1 before it
};

void frame_assembler_init(frame_assembler *assembler);
void frame_feed(frame_assembler *assembler, const std::string &bytes,
                std::vector<frame_outcome> *out);

struct frame_request {
    char letter; // 'H' or 'S'
    uint32_t seq;
    uint32_t pid;
    std::string body;
};

// Checks the form, the checksum and the header of one complete frame. The result
// is empty for a good request, else the reason it is rejected ("form", "checksum",
// "header", "odd-seq").
std::string frame_parse_request(const std::string &frame, frame_request *request);

uint8_t frame_checksum(const std::string &text);
// A whole frame "$R<seq>,<pid>:<body>#<checksum>".
std::string frame_encode_reply(uint32_t seq, uint32_t pid, const std::string &body);
// The characters a reply frame takes around its body.
size_t frame_reply_overhead(uint32_t seq, uint32_t pid);
