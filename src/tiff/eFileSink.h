// Last stage of the pass-through chain: writes every block to the document's
// file as it comes, one file write per block, copying nothing.
#pragma once

#include <cstdint>

#include "tiff/ePipelineStage.h"

namespace pdfimgx {

class eFile;

class eFileSink : public ePipelineStage {
  public:
    // A sink on `output`; it needs no work block, so none is allocated.
    explicit eFileSink(eFile* output) noexcept : eFileSink(output, 0) {}

    // The file's code for writing the block: 0, kFileNotOpen or kFileShortWrite.
    int32_t Write(const uint8_t* data, uint32_t length) override;
    int32_t Finish() override;  // 0: nothing is held back

    eFile* file;  // not owned: the document's file

  protected:
    // A sink whose stage has a work block of `size` bytes.
    eFileSink(eFile* output, uint32_t size) noexcept : ePipelineStage(size), file(output) {}

    // Writes the bytes straight to the file; kFileNotOpen without one.
    int32_t WriteToFile(const uint8_t* data, uint32_t length) noexcept;
};

}  // namespace pdfimgx
