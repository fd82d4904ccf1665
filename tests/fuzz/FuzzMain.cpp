// The libFuzzer entry of one fuzzer; KORVALIN_FUZZ_TARGET names its function.

#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace korvalin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvalin::fuzz::KORVALIN_FUZZ_TARGET({data, size});
    return 0;
}
