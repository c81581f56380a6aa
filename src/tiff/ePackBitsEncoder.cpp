#include "tiff/ePackBitsEncoder.h"

#include <cstdint>
#include <cstring>

#include "framework/eErrors.h"
#include "tiff/eWordScan.h"

namespace pdfimgx {

namespace {

constexpr int8_t kLiteralFull = 127;  // header of a literal of 128 bytes
constexpr int8_t kRepeatFull = -127;  // header of a repeat of 128 copies
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;

// Copies to `out` the bytes from `in` (at most `limit`, not past `end`) that
// each differ from the byte before them, and returns their number; in[-1] is
// readable. Eight neighbour pairs are compared at once: a zero byte of
// in ^ in[-1] marks an equal pair. Each word is stored whole, so up to 7 bytes past the
// stretch may be written; they lie before out + (end - in), which the packed
// bound leaves room for, and later bytes overwrite them.
inline uint32_t CopyDifferingStretch(const uint8_t* in, const uint8_t* end, uint32_t limit,
                                     uint8_t* out) {
    uint32_t k = 0;
    while (k + 8 <= limit && end - (in + k) >= 8) {
        const uint64_t word = LoadWord(in + k);
        std::memcpy(out + k, &word, sizeof word);
        const uint64_t x = word ^ LoadWord(in + k - 1);
        const uint64_t zero = ~(((x & kLows) + kLows) | x | kLows);  // 0x80 where a byte is 0
        if (zero != 0) {
            return k + FirstNonZeroByte(zero);
        }
        k += 8;
    }
    while (k < limit && in + k < end && in[k] != (in + k)[-1]) {
        out[k] = in[k];
        ++k;
    }
    return k;
}

// Number of bytes from `in` (at most `limit`, not past `end`) equal to `c`.
inline uint32_t EqualRun(const uint8_t* in, const uint8_t* end, uint8_t c, uint32_t limit) {
    const uint64_t same = c * kOnes;
    uint32_t k = 0;
    while (k + 8 <= limit && end - (in + k) >= 8) {
        const uint64_t x = LoadWord(in + k) ^ same;
        if (x != 0) {
            return k + FirstNonZeroByte(x);
        }
        k += 8;
    }
    while (k < limit && in + k < end && in[k] == c) {
        ++k;
    }
    return k;
}

}  // namespace

// One pass of the five-state machine. Each state is a label, and a transition
// is a jump to the label of the next state, so that every decision is a branch
// of its own that the processor predicts from its own history:
//   none          no packet open; the next byte starts one
//   single        the open packet holds one byte (header 0)
//   literal       an open literal holds at least two bytes, its last two differ
//   literalPair   an open literal holds at least three bytes, its last two are equal
//   repeat        an open repeat packet (header -1 or lower)
// Packets are written in place: `header` points at the open packet's header
// byte and `h` holds its value; the last data byte written is always the input
// byte before `in`. "Close it and start a new packet with c" is the `none`
// state's work on c, so those transitions jump there. Two transitions are taken
// for a whole stretch at once, with the same result as byte by byte: a literal
// takes every following byte that differs from the one before it, up to 128
// bytes; a repeat takes every following copy, up to 128.
int32_t ePackBitsEncoder::Pack(const uint8_t* data, uint32_t length, uint8_t* output) noexcept {
    const uint8_t* in = data;
    const uint8_t* const end = data + length;
    uint8_t* out = output;
    uint8_t* header = output;
    int h = 0;
    auto setHeader = [&](int value) {
        h = value;
        *header = static_cast<uint8_t>(value);
    };
    uint32_t k = 0;

none:
    if (in == end) goto done;
    header = out;
    out[0] = 0;
    out[1] = *in++;
    out += 2;
    h = 0;
    // single: reached only from none, so it follows it directly.
    if (in == end) goto done;
    if (*in == in[-1]) {
        setHeader(-1);  // a repeat of 2
        ++in;
        goto repeat;
    }
    setHeader(1);
    *out++ = *in++;
literal:
    if (in == end) goto done;
    if (*in == in[-1]) {
        setHeader(h + 1);
        *out++ = *in++;
        goto literalPair;
    }
    k = CopyDifferingStretch(in, end, static_cast<uint32_t>(kLiteralFull - h), out);
    out += k;
    in += k;
    setHeader(h + static_cast<int>(k));
    if (h == kLiteralFull) goto none;
    goto literal;
literalPair:
    if (in == end) goto done;
    if (*in == in[-1]) {
        // The equal pair leaves the literal and becomes a repeat of 3: its
        // header overwrites the first of the two bytes.
        setHeader(h - 2);
        header = out - 2;
        setHeader(-2);
        ++in;
        goto repeat;
    }
    if (h == kLiteralFull) goto none;
    if (h == kLiteralFull - 1) {
        setHeader(kLiteralFull);
        *out++ = *in++;
        goto none;
    }
    setHeader(h + 1);
    *out++ = *in++;
    goto literal;
repeat:
    if (in == end) goto done;
    if (*in != in[-1]) goto none;
    k = EqualRun(in, end, in[-1], static_cast<uint32_t>(h - kRepeatFull));
    in += k;
    setHeader(h - static_cast<int>(k));
    if (h == kRepeatFull) goto none;
    goto repeat;

done:
    return static_cast<int32_t>(out - output);
}

int32_t ePackBitsEncoder::Write(const uint8_t* data, uint32_t length) {
    if (length == 0) {
        return kOk;
    }
    if (buffer == nullptr) {
        return kNoMemory;  // the work block failed to allocate; the flag is set
    }
    const uint64_t bound = PackedBound(length);
    if (bound > bufferSize) {
        // A block longer than the work block holds packed: the block grows to
        // the bound once, so that every block is still packed as one.
        uint8_t* grown = bound <= UINT32_MAX
                             ? static_cast<uint8_t*>(AllocBuffer(static_cast<uint32_t>(bound)))
                             : nullptr;
        if (grown == nullptr) {
            eDestinationMallocError = 1;
            return kNoMemory;
        }
        FreeBuffer(buffer);
        buffer = grown;
        bufferSize = static_cast<uint32_t>(bound);
    }
    const int32_t n = Pack(data, length, buffer);
    return PassOn(buffer, static_cast<uint32_t>(n));
}

int32_t ePackBitsEncoder::Finish() { return FinishNext(); }

}  // namespace pdfimgx
