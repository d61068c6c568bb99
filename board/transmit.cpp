#include "transmit.h"

#include "event_loop.h"
#include "faults.h"
#include "frame_codec.h"
#include "serial_line.h"
#include "stream_mux.h"
#include "stream_stats.h"

static mux_encoder encoder{-1};
static uint32_t report_seq = 1;
static bool powered = true;

void transmit_set_power(bool on)
{
    powered = on;
}

void transmit_reset()
{
    mux_encoder_init(&encoder);
}

void transmit_stream(int stream, const std::string &data)
{
    if (stream < 0 || stream >= MUX_STREAMS || !powered)
        return;
    stats_add_out(stream, data.size());
    line_put(mux_encode(&encoder, stream, data));
}

void transmit_raw(const std::string &bytes)
{
    if (!powered)
        return;
    line_put(bytes);
    mux_encoder_init(&encoder); // the bytes may have selected any stream
}

// Junk before a frame: selected onto stream 1 first, so that a doubled 0xFE lands
// outside any frame on the packet stream and nowhere else.
static void send_junk(const std::string &junk, bool raw)
{
    if (raw) {
        line_put(mux_select(&encoder, 1) + junk);
    } else {
        transmit_stream(1, junk);
    }
}

static std::string corrupted(std::string frame)
{
    // The last checksum digit moves on by one, so the sum no longer matches.
    char &digit = frame.back();
    digit = digit == '9' ? 'A' : digit == 'F' ? '0' : (char)(digit + 1);
    return frame;
}

void transmit_reply(uint32_t seq, uint32_t pid, const std::string &body)
{
    std::string frame = frame_encode_reply(seq, pid, body);
    if (fault_take(FAULT_DROP))
        return;
    if (fault_take(FAULT_CORRUPT))
        frame = corrupted(frame);
    std::string garbage = fault_take(FAULT_GARBAGE) ? fault_garbage_bytes() : "";
    bool fejunk = fault_take(FAULT_FEJUNK);
    auto send = [frame, garbage, fejunk] {
        if (!garbage.empty())
            send_junk(garbage, false);
        if (fejunk)
            send_junk(fault_fejunk_bytes(), true);
        transmit_stream(1, frame);
    };
    if (fault_delay() == 0)
        send();
    else
        loop_add_timer(fault_delay(), send);
}

void transmit_report(uint32_t pid, const std::string &body)
{
    transmit_stream(1, frame_encode_reply(report_seq, pid, body));
    report_seq = (report_seq + 2) & 0xFFFF;
}
