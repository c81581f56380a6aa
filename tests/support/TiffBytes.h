// The structure of a little-endian TIFF file in its bytes, without any TIFF
// library: the chain of image file directories with their raw entries, read
// from a file or made for comparison. For tests that look at where things lie
// in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/TestFiles.h"

namespace pdfimgx::test {

uint16_t Le16(const Bytes& bytes, uint64_t at);  // throws std::out_of_range past the end
uint32_t Le32(const Bytes& bytes, uint64_t at);

struct IfdEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;  // the 4 bytes of the value field

    bool operator==(const IfdEntry& other) const {
        return tag == other.tag && type == other.type && count == other.count &&
               value == other.value;
    }
};

struct Ifd {
    uint32_t offset = 0;
    std::vector<IfdEntry> entries;
    uint32_t next = 0;  // the next-directory field

    // The entry with this tag; throws std::out_of_range when there is none.
    const IfdEntry& Entry(uint16_t tag) const;
    bool Has(uint16_t tag) const;
};

// The directories in chain order, from the header's first offset. Throws
// std::runtime_error for a header that is not "II" 42, a directory outside
// the file, or a chain longer than `maxDirectories` (a loop).
std::vector<Ifd> ReadIfdChain(const Bytes& file, int maxDirectories = 1000);

// Seeded noise, for image data the writer passes through without reading it.
Bytes SeededBytes(size_t size, uint64_t seed);

void Append16(Bytes& out, uint32_t value);  // little-endian
void Append32(Bytes& out, uint32_t value);

// The file the TIFF writer makes of one Group 4 image of w x h pixels whose
// stream `data` is passed through, at 300 pixels per inch on page 1: the
// header, the data, the 18 entries, no next directory, the two resolutions.
Bytes PassThroughTiff(uint32_t w, uint32_t h, const Bytes& data);

// How a CCITT stream is described: its TIFF Compression (4 Group 4, 3 Group
// 3, 2 CCITT RLE), PhotometricInterpretation and, for Group 3, T4Options.
struct CcittForm {
    uint16_t compression = 4;
    uint16_t photometric = 0;
    uint32_t t4Options = 0;
};

// The same file for a stream of any of those forms: Group 3 has a T4Options
// entry where Group 4 has T6Options, and CCITT RLE neither (17 entries).
Bytes CcittTiff(uint32_t w, uint32_t h, const Bytes& data, const CcittForm& form);

}  // namespace pdfimgx::test
