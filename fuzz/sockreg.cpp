// sockreg's requests: every line of the input (cut where the server cuts a
// request line) is answered as a connection's request would be; a "delete *"
// at the end leaves the name table empty for the next input.
#include <string>

#include "fuzz_support.h"
#include "nst.h"
#include "sockreg_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nst_init();
    fuzz_reader input{data, size};
    bool die;
    while (!input.done()) {
        std::string line = input.line().substr(0, SOCKREG_LINE_MAX);
        sockreg_answer(line, &die);
    }
    sockreg_answer("delete *", &die);
    return 0;
}
