#include "tiff/eTIFFDirectory.h"

#include <cstring>

#include "framework/eErrors.h"
#include "framework/eFile.h"

namespace pdfimgx {

namespace {

constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kCountSize = 2;
constexpr uint32_t kNextFieldSize = 4;
constexpr uint32_t kValueFieldInEntry = 8;  // after tag, type and count

// Gathers the directory's little-endian bytes and writes them in as few file
// writes as possible: a whole directory of the usual size is one write. After
// the first failed write nothing more is written and its code is kept.
class DirectoryBytes {
  public:
    explicit DirectoryBytes(eFile* output) noexcept : file_(output) {}

    void Short(uint16_t value) noexcept {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        Put(bytes, sizeof bytes);
    }
    void Long(uint32_t value) noexcept {
        uint8_t bytes[4];
        PutLittleEndian32(bytes, value);
        Put(bytes, sizeof bytes);
    }
    // A block larger than the gathering area goes to the file in one write of its own.
    void Put(const uint8_t* data, uint32_t length) noexcept {
        if (length > sizeof gathered_ - used_) {
            Flush();
            if (length > sizeof gathered_) {
                WriteThrough(data, length);
                return;
            }
        }
        std::memcpy(gathered_ + used_, data, length);
        used_ += length;
    }
    // Writes what is gathered; the code of the first failed write, or 0.
    int32_t Flush() noexcept {
        WriteThrough(gathered_, used_);
        used_ = 0;
        return result_;
    }

  private:
    void WriteThrough(const uint8_t* data, uint32_t length) noexcept {
        if (result_ == kOk && length > 0) {
            result_ = file_->Write(data, static_cast<int32_t>(length));
        }
    }

    eFile* file_;  // not owned
    uint8_t gathered_[512];
    uint32_t used_ = 0;
    int32_t result_ = kOk;
};

}  // namespace

eTIFFDirectoryEntry::~eTIFFDirectoryEntry() { FreeBuffer(block); }

void eTIFFDirectoryEntry::SetBlock(uint8_t* data, uint32_t length) noexcept {
    if (data != block) {
        FreeBuffer(block);
    }
    block = data;
    blockLength = data != nullptr ? length : 0;
}

eTIFFDirectory::eTIFFDirectory(eFile* output) noexcept : file(output) {
    entries = new EntriesList();
    if (entries == nullptr) {
        eDestinationMallocError = 1;
    }
}

eTIFFDirectory::~eTIFFDirectory() {
    delete entries;  // destroys every entry
    entries = nullptr;
}

bool eTIFFDirectory::AddEntry(eTIFFDirectoryEntry* entry) noexcept {
    if (entries == nullptr || entries->Append(entry) == nullptr) {
        eDestinationMallocError = 1;
        delete entry;  // not adopted
        return false;
    }
    ++entryCount;
    return true;
}

int32_t eTIFFDirectory::Write() noexcept {
    const int64_t at = file != nullptr ? file->Tell() : -1;
    if (at < 0) {
        return kFileSeek;
    }
    // Offsets are computed in 64 bits: a directory that would end past the
    // largest offset cannot be written (the file refuses it), so no wrapped
    // value reaches a complete file.
    offset = static_cast<uint32_t>(at);
    const uint64_t entriesStart = static_cast<uint64_t>(at) + kCountSize;
    const uint64_t nextField = entriesStart + uint64_t{kEntrySize} * entryCount;
    uint64_t cursor = nextField + kNextFieldSize;
    for (eListIterator<eTIFFDirectoryEntry> it(entries); !it.AtEnd(); it.Next()) {
        eTIFFDirectoryEntry* entry = it.Element();
        if (entry->external) {
            // A missing block is left out, so it takes no room.
            entry->value = static_cast<uint32_t>(cursor);
            cursor += entry->block != nullptr ? entry->blockLength : 0;
        }
    }
    dataCursor = static_cast<uint32_t>(cursor);
    nextFieldPosition = static_cast<uint32_t>(nextField);

    DirectoryBytes out(file);
    out.Short(entryCount);
    uint64_t entryAt = entriesStart;
    for (eListIterator<eTIFFDirectoryEntry> it(entries); !it.AtEnd(); it.Next()) {
        const eTIFFDirectoryEntry* entry = it.Element();
        const auto valueField = static_cast<uint32_t>(entryAt + kValueFieldInEntry);
        if (entry->tag == kTagStripOffsets) {
            stripOffsetsPosition = valueField;
        } else if (entry->tag == kTagStripByteCounts) {
            stripByteCountsPosition = valueField;
        }
        out.Short(entry->tag);
        out.Short(entry->type);
        out.Long(entry->count);
        out.Long(entry->value);
        entryAt += kEntrySize;
    }
    out.Long(0);  // no next directory yet

    bool blockMissing = false;
    for (eListIterator<eTIFFDirectoryEntry> it(entries); !it.AtEnd(); it.Next()) {
        const eTIFFDirectoryEntry* entry = it.Element();
        if (!entry->external) {
            continue;
        }
        if (entry->block == nullptr) {
            blockMissing = true;
            continue;
        }
        out.Put(entry->block, entry->blockLength);
    }
    const int32_t written = out.Flush();
    if (written != kOk) {
        return written;
    }
    return blockMissing ? kNoBuffer : kOk;
}

}  // namespace pdfimgx
