// The S-record reader over a file's bytes: read through a file stream (first byte
// odd: its block refills every 1024 characters) or as a text in memory, every
// record up to the first null, and each pair of records joined when they follow
// each other, as the download joins them.
#include <cstdio>
#include <string>

#include "charstream.h"
#include "fuzz_support.h"
#include "srecord.h"

static void read_records(char_stream *stream)
{
    Binrec *previous = nullptr;
    while (Binrec *record = read_s19_record(stream)) {
        if (previous && Binrec_contiguous(previous, record)) {
            Binrec *joined = Binrec_concat(previous, record);
            Binrec_free(record);
            record = joined;
        }
        Binrec_free(previous);
        previous = record;
    }
    Binrec_free(previous);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader input{data, size};
    bool from_file = input.byte() & 1;
    std::string text = input.rest();
    char_stream stream;
    if (from_file) {
        FILE *file = fmemopen(text.data(), text.size() + 1, "rb"); // +1: never size 0
        if (file == nullptr)
            return 0;
        if (stream_init_file(&stream, file) == 0) {
            read_records(&stream);
            stream_close(&stream);
        }
        fclose(file);
    } else {
        stream_init_string(&stream, text.c_str());
        read_records(&stream);
        stream_close(&stream);
    }
    return 0;
}
