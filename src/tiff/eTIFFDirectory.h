// One TIFF image file directory under construction, and its entries.
//
// A page object adds the entries that describe its image in ascending tag
// order; Write then puts the directory at the file's current position: the
// entry count, the 12-byte entries in the order they were added, a 4-byte
// next-directory field written as 0, and behind it the values that do not fit
// in an entry, back to back. No byte is inserted for alignment. Write notes
// where the StripOffsets and StripByteCounts values and the next-directory
// field went, so that they can be patched once the data's extent is known.
#pragma once

#include <cstdint>

#include "framework/eList.h"
#include "framework/eObject.h"

namespace pdfimgx {

class eFile;

// TIFF field types the writer uses.
enum eTIFFFieldType : uint16_t {
    kTypeShort = 3,      // unsigned 16-bit
    kTypeLong = 4,       // unsigned 32-bit
    kTypeRational = 5,   // two LONGs: numerator, denominator
    kTypeUndefined = 7,  // bytes
};

// Tags of the entries a page object writes.
enum eTIFFTag : uint16_t {
    kTagNewSubfileType = 254,
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometricInterpretation = 262,
    kTagFillOrder = 266,
    kTagStripOffsets = 273,
    kTagOrientation = 274,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagXResolution = 282,
    kTagYResolution = 283,
    kTagPlanarConfiguration = 284,
    kTagT4Options = 292,
    kTagT6Options = 293,
    kTagResolutionUnit = 296,
    kTagPageNumber = 297,
    kTagInkSet = 332,
    kTagNumberOfInks = 334,
    kTagExtraSamples = 338,
    kTagIccProfile = 34675,
};

// One 12-byte entry. A value that fits is held in `value` as the 4 bytes the
// entry carries (a SHORT in the low 16 bits, two SHORTs low then high); an
// out-of-line value is held in `block`, and Write puts its file offset in
// `value`.
class eTIFFDirectoryEntry final : public eObject {
  public:
    eTIFFDirectoryEntry() noexcept = default;
    ~eTIFFDirectoryEntry() override;  // releases block

    eTIFFDirectoryEntry(const eTIFFDirectoryEntry&) = delete;
    eTIFFDirectoryEntry& operator=(const eTIFFDirectoryEntry&) = delete;

    // Adopts a block obtained from eAlloc, releasing the one held before.
    void SetBlock(uint8_t* data, uint32_t length) noexcept;

    uint16_t tag = 0;
    uint16_t type = 0;  // eTIFFFieldType
    uint32_t count = 0;
    uint32_t value = 0;
    bool external = false;     // the value lies after the directory, in `block`
    uint8_t* block = nullptr;  // owned: the out-of-line value, little-endian
    uint32_t blockLength = 0;
};

// A directory's entries in the order they were added.
class EntriesList final : public eList<eTIFFDirectoryEntry> {};

class eTIFFDirectory final : public eObject {
  public:
    // An empty directory that writes to `output`. When the entry list cannot
    // be allocated it stays null and the allocation flag is set.
    explicit eTIFFDirectory(eFile* output) noexcept;
    ~eTIFFDirectory() override;  // destroys every entry, then the list

    eTIFFDirectory(const eTIFFDirectory&) = delete;
    eTIFFDirectory& operator=(const eTIFFDirectory&) = delete;

    // Appends and counts the entry, which the list then owns. When its node
    // cannot be allocated the allocation flag is set, the entry is destroyed
    // and the result is false.
    bool AddEntry(eTIFFDirectoryEntry* entry) noexcept;

    // Writes the directory at the file's current position and leaves the
    // position after its last value block. 0, the code of the first write
    // that failed, kFileSeek when the position cannot be had, or kNoBuffer
    // when an out-of-line entry has no block (that value is left out).
    int32_t Write() noexcept;

    EntriesList* entries = nullptr;  // owned, with its entries
    uint16_t entryCount = 0;
    uint32_t dataCursor = 0;  // after Write: the first byte behind the out-of-line values
    eFile* file = nullptr;    // not owned: the document's file
    uint32_t offset = 0;      // where the directory was written (its entry count)
    uint32_t stripByteCountsPosition = 0;  // value field of the StripByteCounts entry
    uint32_t stripOffsetsPosition = 0;     // value field of the StripOffsets entry
    uint32_t nextFieldPosition = 0;        // the next-directory field
};

}  // namespace pdfimgx
