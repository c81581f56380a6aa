#include "support/TiffBytes.h"

#include <stdexcept>

#include "support/Bitmap.h"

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

Bytes SeededBytes(size_t size, uint64_t seed) {
    SeededRandom random(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random.Next());
    }
    return bytes;
}

void Append16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Append32(Bytes& out, uint32_t value) {
    Append16(out, value & 0xFFFF);
    Append16(out, value >> 16);
}

Bytes PassThroughTiff(uint32_t w, uint32_t h, const Bytes& data) {
    return CcittTiff(w, h, data, CcittForm{});
}

Bytes CcittTiff(uint32_t w, uint32_t h, const Bytes& data, const CcittForm& form) {
    const auto n = static_cast<uint32_t>(data.size());
    const uint32_t d = 8 + n;
    // Group 4 and Group 3 data have an options entry, CCITT RLE none.
    const bool options = form.compression == 3 || form.compression == 4;
    const uint32_t count = options ? 18 : 17;
    const uint32_t values = d + 2 + 12 * count + 4;  // behind the next-directory field
    std::vector<IfdEntry> entries = {
        // tag  type count value
        {254, 4, 1, 0},                 // NewSubfileType
        {256, 4, 1, w},                 // ImageWidth
        {257, 4, 1, h},                 // ImageLength
        {258, 3, 1, 1},                 // BitsPerSample
        {259, 3, 1, form.compression},  // Compression
        {262, 3, 1, form.photometric},  // PhotometricInterpretation
        {266, 3, 1, 1},                 // FillOrder
        {273, 4, 1, 8},                 // StripOffsets
        {274, 3, 1, 1},                 // Orientation
        {277, 3, 1, 1},                 // SamplesPerPixel
        {278, 4, 1, h},                 // RowsPerStrip
        {279, 4, 1, n},                 // StripByteCounts
        {282, 5, 1, values},            // XResolution, at its value
        {283, 5, 1, values + 8},        // YResolution
        {284, 3, 1, 1},                 // PlanarConfiguration
    };
    if (form.compression == 3) {
        entries.push_back({292, 4, 1, form.t4Options});  // T4Options
    } else if (form.compression == 4) {
        entries.push_back({293, 4, 1, 0});  // T6Options
    }
    entries.push_back({296, 3, 1, 2});  // ResolutionUnit: inch
    entries.push_back({297, 3, 2, 0});  // PageNumber 0, 0
    Bytes file = {0x49, 0x49, 0x2A, 0x00};
    Append32(file, d);
    file.insert(file.end(), data.begin(), data.end());
    Append16(file, count);
    for (const IfdEntry& entry : entries) {
        Append16(file, entry.tag);
        Append16(file, entry.type);
        Append32(file, entry.count);
        Append32(file, entry.value);
    }
    Append32(file, 0);
    for (int i = 0; i < 2; ++i) {
        Append32(file, 300);
        Append32(file, 1);
    }
    return file;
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
            ifd.entries.push_back({Le16(file, entry), Le16(file, entry + 2), Le32(file, entry + 4),
                                   Le32(file, entry + 8)});
        }
        ifd.next = Le32(file, at + 2 + 12ull * count);
        chain.push_back(ifd);
    }
    return chain;
}

}  // namespace pdfimgx::test
