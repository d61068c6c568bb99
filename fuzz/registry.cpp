// telwin's side of the registry: the first line is telwin's argument
// ("port@host"); the rest is what the registry answers to "find", read from a
// connection that then ends. Every match's port is read and its "Connecting to"
// line made, and the last match's port text also answers the menu's question.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "iob_wn.h"
#include "iob_wn_parts.h"
#include "registry.h"

// A connection whose input is the reply, already complete and ended.
static io_stream *connection_with(const std::string &reply)
{
    auto *stream = new io_stream;
    stream->kind = IO_SOCKET;
    stream->socket_state = SOCKET_CONNECTED;
    io_stream_state *state = stream->state;
    bytequeue_init(&state->input, (int32_t)reply.size() + 1);
    bytequeue_add(&state->input, reply.data(), (int32_t)reply.size());
    state->eof = 1;
    state->data_event = true;
    return stream;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader input{data, size};
    registry_spec spec = registry_parse_spec(input.line().c_str());
    io_stream *registry = connection_with(input.rest());
    std::vector<registry_match> matches = registry_read_matches(registry, spec.host);
    io_socket_close(registry);
    std::string answers;
    for (const registry_match &match : matches) {
        int port = registry_port_number(match.port);
        registry_connecting_line(match, spec.host, port);
        answers += match.port + "\n";
    }
    if (!matches.empty()) {
        FILE *typed = fmemopen(answers.data(), answers.size(), "r");
        registry_ask_choice((int)matches.size(), typed);
        fclose(typed);
    }
    return 0;
}
