// The fuzz targets: each takes one input of arbitrary bytes and runs it through the library's
// own code, in process and without a network. libFuzzer drives them (fuzz_*.cpp); the test suite
// replays the checked-in corpus and every crash found since through them (tests/test_fuzz_corpus).
// A target stops the process (abort) when an invariant of the code it drives is broken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzztargets {

// A response header block as the header callback collects it: the block parser, the session
// cookie scan of what it parsed, and the log masking of the block.
int headerBlock(const uint8_t* data, size_t size);
// A Set-Cookie value: the session cookie scan; an adopted value never holds a byte that could
// forge a header line or a cookie.
int cookieScan(const uint8_t* data, size_t size);
// Percent-decoding: never longer than its input, in place the same as into a copy, text without
// "%" unchanged.
int percentDecode(const uint8_t* data, size_t size);
// An answer of a kind: the first byte picks the kind (its number, or the next kind with a
// request class), the second the status (bit 1: 500 instead of 200) and whether a log sink
// listens (bit 0); the rest is the body. It goes through the kind's own request object, made by
// the factory, exactly as a transfer hands it over: header lines, body, the finishing step.
int response(const uint8_t* data, size_t size);

}  // namespace fuzztargets
