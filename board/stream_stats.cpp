/*
 * Counts bytes per stream in each direction in two static arrays, zero at start. A stream number
 * outside 0 to 31 is ignored when adding and reads as 0.
 */
#include "stream_stats.h"

#include "stream_mux.h"

static uint64_t in_counts[MUX_STREAMS], out_counts[MUX_STREAMS];

static bool valid(int stream)
{
    return stream >= 0 && stream < MUX_STREAMS;
}

void stats_add_in(int stream, uint64_t count)
{
    if (valid(stream))
        in_counts[stream] += count;
}

void stats_add_out(int stream, uint64_t count)
{
    if (valid(stream))
        out_counts[stream] += count;
}

uint64_t stats_in(int stream)
{
    return valid(stream) ? in_counts[stream] : 0;
}

uint64_t stats_out(int stream)
{
    return valid(stream) ? out_counts[stream] : 0;
}
