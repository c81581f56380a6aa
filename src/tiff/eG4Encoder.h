// Middle stage of the Group 4 chain: receives uncompressed bilevel rows and
// hands the CCITT Group 4 (T.6) stream of the image to the next stage.
//
// The stage owns the row coder and the output area the coder writes into; each
// Write codes the whole rows of its block (bytes after the last whole row are
// ignored) and hands on the whole coded bytes, keeping a partial last byte for
// the next call. The call that holds the last row also hands on the
// end-of-facsimile-block code and the padded final byte, so Finish has nothing
// left to push out.
#pragma once

#include <cstdint>

#include "framework/eDescriptors.h"
#include "tiff/eG4Coder.h"
#include "tiff/ePipelineStage.h"

namespace pdfimgx {

class eG4Encoder final : public ePipelineStage {
  public:
    // Whether the coder can code an object of this descriptor: one bit per
    // pixel (pixelType 0), a width of 0 to 32767 pixels and at most 65535 rows.
    // The page object refuses other objects when they start.
    static bool Supports(const eObjectInfo& info) noexcept;

    // Builds the coder for the descriptor's photometric (WhiteIsZero: 0-bits
    // are white, BlackIsZero: 1-bits are white) and size. When the output area, the coder or its
    // work area cannot be allocated, eDestinationMallocError is set and the
    // stage stays usable in the chain, but codes nothing.
    explicit eG4Encoder(const eTIFFObjectInfo* info) noexcept;
    ~eG4Encoder() override;

    // 0 or the next stage's code; kNoNextStage without a next stage; kNoMemory
    // when the stage lacks a block it needed; kUnsupportedImage for a
    // descriptor Supports refuses. An
    // image of width 0 has no pixels: its rows code to nothing.
    int32_t Write(const uint8_t* data, uint32_t length) override;
    // The next stage's Finish, or kNoNextStage without a next stage.
    int32_t Finish() override;

    const eTIFFObjectInfo* objectInfo;  // the descriptor the stage was built for; not owned
    eG4Coder* coder = nullptr;          // owned; null when unsupported or not allocated
    uint8_t* outputArea = nullptr;      // owned; eG4Coder::kOutputAreaSize bytes

  private:
    int32_t status_ = 0;  // why the stage cannot code: kNoMemory, kUnsupportedImage or 0
};

}  // namespace pdfimgx
