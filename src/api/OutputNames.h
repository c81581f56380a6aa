// How ExtractImage names its output files.
#pragma once

#include <cstdint>
#include <string>

namespace pdfimgx {

// The base of the output names: `base` cut just before the first '.' of its
// last path component, where a component's leading dots are no cut point.
// "/a/my.files/doc.pdf" gives "/a/my.files/doc", "out.dir/name" stays whole,
// "doc.v2.pdf" gives "doc" and "/x/.hidden.pdf" gives "/x/.hidden".
std::string CutBaseName(const std::string& base);

// base.EXT for a PDF that declares exactly one page, else base_page_N.EXT with
// N = `index` (the count of images written, from 1).
std::string OutputPath(const std::string& base, int32_t pageCount, int32_t index,
                       const char* extension);

}  // namespace pdfimgx
