// What a fuzz build (configured with -DVARDEX_FUZZ=ON) does differently from
// the shipped library, for code that asks in an ordinary `if`.
#pragma once

namespace isolib::fuzz {

// Descriptor tag checksums and CRCs keep a mutated descriptor from ever
// reaching its parser; fuzz builds take every tag as intact. Shipped builds
// always check them.
#if defined(VARDEX_FUZZ_BUILD)
inline constexpr bool kCheckTagSums = false;
#else
inline constexpr bool kCheckTagSums = true;
#endif

}  // namespace isolib::fuzz
