#include "support/TiffBytes.h"

#include <stdexcept>

namespace pdfimgx::test {

uint16_t Le16(const Bytes& bytes, uint64_t at) {
    if (at + 2 > bytes.size()) {
        throw std::out_of_range("16-bit value past the end of the file");
    }
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Le32(const Bytes& bytes, uint64_t at) {
    if (at + 4 > bytes.size()) {
        throw std::out_of_range("32-bit value past the end of the file");
    }
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

const IfdEntry& Ifd::Entry(uint16_t tag) const {
    for (const IfdEntry& entry : entries) {
        if (entry.tag == tag) {
            return entry;
        }
    }
    throw std::out_of_range("no entry with tag " + std::to_string(tag));
}

bool Ifd::Has(uint16_t tag) const {
    for (const IfdEntry& entry : entries) {
        if (entry.tag == tag) {
            return true;
        }
    }
    return false;
}

std::vector<Ifd> ReadIfdChain(const Bytes& file, int maxDirectories) {
    if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || Le16(file, 2) != 42) {
        throw std::runtime_error("not a little-endian TIFF header");
    }
    std::vector<Ifd> chain;
    for (uint32_t at = Le32(file, 4); at != 0; at = chain.back().next) {
        if (static_cast<int>(chain.size()) == maxDirectories) {
            throw std::runtime_error("directory chain does not end");
        }
        Ifd ifd;
        ifd.offset = at;
        const uint16_t count = Le16(file, at);
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t entry = at + 2 + 12ull * i;
            ifd.entries.push_back(
                {Le16(file, entry), Le16(file, entry + 2), Le32(file, entry + 4), Le32(file, entry + 8)});
        }
        ifd.next = Le32(file, at + 2 + 12ull * count);
        chain.push_back(ifd);
    }
    return chain;
}

}  // namespace pdfimgx::test
