// Word-at-a-time helpers of the encoders' scans: eight bytes compared at once.
#pragma once

#include <cstdint>
#include <cstring>

namespace pdfimgx {

// Eight bytes from any address, in memory order within the word's byte order.
inline uint64_t LoadWord(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index in memory order of the first non-zero byte of a non-zero LoadWord value.
inline uint32_t FirstNonZeroByte(uint64_t x) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<uint32_t>(__builtin_clzll(x)) >> 3;
#else
    return static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
#endif
}

}  // namespace pdfimgx
