// What a fuzz build (configured with -DVARDEX_FUZZ=ON) does differently from
// the shipped library, for code that asks in an ordinary `if`.
#pragma once

namespace isolib::fuzz {

// Descriptor tag checksums and CRCs keep a mutated descriptor from ever
// reaching its parser; fuzz builds take every tag as intact. Shipped builds
// always check them.
//
// The writer moves file data on a few threads of its own, started for each
// write; fuzz builds move it on the calling thread, as threads started for
// every run cost more than the run itself, and the fuzzer wants a run to go
// the same way every time it is repeated.
#if defined(VARDEX_FUZZ_BUILD)
inline constexpr bool kCheckTagSums = false;
inline constexpr bool kTransferThreads = false;
#else
inline constexpr bool kCheckTagSums = true;
inline constexpr bool kTransferThreads = true;
#endif

}  // namespace isolib::fuzz
