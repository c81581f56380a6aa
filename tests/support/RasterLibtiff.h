// libtiff as an oracle and a benchmark anchor: TIFF files in memory through
// libtiff's client I/O, its own encoders, and decoding of strips we coded.
// Header-only, so that only the programs that link libtiff compile it.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/TestFiles.h"

namespace pdfimgx::test {

// A TIFF file held in memory.
struct MemoryTiff {
    Bytes data;
    uint64_t position = 0;

    static tmsize_t Read(thandle_t h, void* buf, tmsize_t size) {
        auto* m = static_cast<MemoryTiff*>(h);
        const uint64_t n =
            std::min<uint64_t>(static_cast<uint64_t>(size),
                               m->position < m->data.size() ? m->data.size() - m->position : 0);
        std::memcpy(buf, m->data.data() + m->position, n);
        m->position += n;
        return static_cast<tmsize_t>(n);
    }
    static tmsize_t Write(thandle_t h, void* buf, tmsize_t size) {
        auto* m = static_cast<MemoryTiff*>(h);
        const uint64_t end = m->position + static_cast<uint64_t>(size);
        if (end > m->data.size()) {
            m->data.resize(end);
        }
        std::memcpy(m->data.data() + m->position, buf, static_cast<size_t>(size));
        m->position = end;
        return size;
    }
    static toff_t Seek(thandle_t h, toff_t offset, int whence) {
        auto* m = static_cast<MemoryTiff*>(h);
        const uint64_t base =
            whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? m->position : m->data.size());
        m->position = base + offset;
        return m->position;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemoryTiff*>(h)->data.size(); }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

    // mode "w" starts a new file, "r" reads the one held.
    TIFF* Open(const char* mode) {
        position = 0;
        if (mode[0] == 'w') {
            data.clear();
        }
        return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
    }
};

// What a single-strip image is: the values of its directory.
struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t group3Options = 0;  // T4Options, for COMPRESSION_CCITTFAX3

    uint64_t BytesPerRow() const {
        return (uint64_t{width} * bitsPerSample * samplesPerPixel + 7) / 8;
    }
    uint64_t ImageBytes() const { return BytesPerRow() * height; }
};

inline void SetTiffLayout(TIFF* tif, const TiffLayout& layout) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(layout.height, 1));
    if (layout.compression == COMPRESSION_CCITTFAX4) {
        TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, 0);
    }
    if (layout.compression == COMPRESSION_CCITTFAX3) {
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, layout.group3Options);
    }
}

// Writes the uncompressed `rows` as one strip with libtiff's own codec for
// `layout.compression`. Returns false when libtiff refuses.
inline bool LibtiffWrite(const TiffLayout& layout, const uint8_t* rows, MemoryTiff& file) {
    TIFF* tif = file.Open("w");
    if (tif == nullptr) {
        return false;
    }
    SetTiffLayout(tif, layout);
    const tmsize_t written = TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(rows),
                                                   static_cast<tmsize_t>(layout.ImageBytes()));
    TIFFClose(tif);
    return written >= 0;
}

// The raw strip libtiff's own encoder writes for `rows`; empty when it fails.
inline Bytes LibtiffEncodeStrip(const TiffLayout& layout, const Bytes& rows) {
    MemoryTiff file;
    if (!LibtiffWrite(layout, rows.data(), file)) {
        return {};
    }
    TIFF* tif = file.Open("r");
    if (tif == nullptr) {
        return {};
    }
    uint64_t* counts = nullptr;
    Bytes strip;
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1) {
        strip.resize(counts[0]);
        if (TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) {
            strip.clear();
        }
    }
    TIFFClose(tif);
    return strip;
}

// Counts what libtiff reports while it decodes, so that a strip it can only
// read with complaints counts as a failure.
struct LibtiffComplaints {
    static int& Count() {
        static int count = 0;
        return count;
    }
    static void Handler(const char*, const char*, va_list) { ++Count(); }
};

// Decodes a raw strip with libtiff into `rows`. Returns false on any error or
// warning from libtiff.
inline bool LibtiffDecodeStrip(const TiffLayout& layout, const Bytes& strip, Bytes* rows) {
    MemoryTiff file;
    TIFF* tif = file.Open("w");
    if (tif == nullptr) {
        return false;
    }
    SetTiffLayout(tif, layout);
    const bool written = TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(strip.data()),
                                           static_cast<tmsize_t>(strip.size())) >= 0;
    TIFFClose(tif);
    if (!written) {
        return false;
    }
    const TIFFErrorHandler oldError = TIFFSetErrorHandler(LibtiffComplaints::Handler);
    const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(LibtiffComplaints::Handler);
    LibtiffComplaints::Count() = 0;
    tif = file.Open("r");
    bool ok = tif != nullptr;
    if (ok) {
        rows->assign(layout.ImageBytes(), 0);
        ok = TIFFReadEncodedStrip(tif, 0, rows->data(), static_cast<tmsize_t>(rows->size())) ==
             static_cast<tmsize_t>(rows->size());
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    return ok && LibtiffComplaints::Count() == 0;
}

}  // namespace pdfimgx::test
