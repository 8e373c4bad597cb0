// libFuzzer entry point of the cookie scan target (see FuzzTargets.h).
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzztargets::cookieScan(data, size);
}
