// The loader's commands on the packet bench: the user's keys are queued on the
// console stream before a command reads them.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../link/packet_fixture.h"
#include "aout.h"
#include "aout_format.h"
#include "byteorder.h"
#include "symtab.h"

// What the loader tests compare: the packets a command sent, and its printed texts.
using Texts = std::vector<std::string>;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The blocks that loads of the tests before cut off and left on the board: the
// bench's reset has queued their take-offs again, which the board answers here.
inline void board_takes_off_left_blocks()
{
    while (rpc_queue_first() != nullptr && rpc_queue_first()->has_text &&
           rpc_queue_first()->text.rfind("U:", 0) == 0)
        PacketBench::answer_head("OK");
}

struct Commands : PacketBench {
    // A symbol table as vek has one from its start.
    Commands() { symtab_init(); }
    // A load that a test left under way is cut off by the bench's reset: what it
    // queued to put that right, and said, is no business of the next test.
    void SetUp() override
    {
        PacketBench::SetUp();
        board_takes_off_left_blocks();
        rpc_flush();
        sent.clear();
        console_text();
    }
    // The keys the user types next, then the end of input.
    void keys(const std::string &typed) { console.type_keys(typed, true); }
};

// An S1 record of count bytes at address, each the low byte of its address
// and its checksum.
inline std::string s1_record(uint32_t address, int count)
{
    char text[16];
    snprintf(text, sizeof text, "S1%02X%04X", count + 3, (unsigned)address);
    std::string line = text;
    unsigned sum = (unsigned)(count + 3) + (address >> 8 & 0xFF) + (address & 0xFF);
    for (int i = 0; i < count; i++) {
        unsigned byte = (address + i) & 0xFF;
        snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    snprintf(text, sizeof text, "%02X\n", ~sum & 0xFF);
    return line + text;
}

// Commands with executables of the test's making in a directory of their own,
// which lasts the whole test, across fresh().
struct ProgramFiles : Commands {
    std::string dir;

    ProgramFiles()
    {
        char pattern[] = "/tmp/load-test-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~ProgramFiles() override
    {
        std::string command = "rm -rf " + dir;
        EXPECT_EQ(system(command.c_str()), 0);
    }

    std::string write_file(const char *name, const std::vector<unsigned char> &bytes)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }

    // An executable: text bytes i, data bytes 0xA0 + i, the crt0 checksum word in
    // its place, an empty string table.
    std::string executable(const char *name, uint32_t entry = 0x400, int32_t text = 0x100,
                           int32_t data = 0x20, int32_t bss = 0x40, uint32_t checksum = 0x11223344)
    {
        aout_header h{AOUT_MAGIC, text, data, bss, 0, entry, 0, 0};
        std::vector<unsigned char> bytes(AOUT_HEADER_SIZE + text + data + 4);
        aout_encode_header(h, bytes.data());
        for (int32_t i = 0; i < text; i++)
            bytes[AOUT_HEADER_SIZE + i] = (unsigned char)i;
        if (text >= CRT0_CHECKSUM_WORD + 4)
            target_write_u32(&bytes[AOUT_HEADER_SIZE + CRT0_CHECKSUM_WORD], checksum);
        for (int32_t i = 0; i < data; i++)
            bytes[AOUT_HEADER_SIZE + text + i] = (unsigned char)(0xA0 + i);
        target_write_u32(&bytes[bytes.size() - 4], 4);
        return write_file(name, bytes);
    }
};
