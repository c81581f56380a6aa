// How the output files are named: the base every name of a PDF starts with,
// and the names that follow from it.
//
//   base:        the PDF's full path, or the user's BASE, cut before the first
//                '.' of its last component (CutBaseName); a BASE that is a
//                directory or ends in '/' names the files after the PDF inside
//                it (DirectoryBase);
//   byte scan:   BASE.EXT for a PDF that declares one page, else
//                BASE_page_N.EXT, N counting the images written (OutputPath);
//   structured:  BASE_page_P_K.EXT, P the page and K the image's number on
//                it, each zero-padded to the digits of the largest number of
//                its kind, so that the names sort in page and drawing order
//                (PagePath).
#pragma once

#include <cstdint>
#include <string>

namespace pdfimgx {

// The base of the output names: `base` cut just before the first '.' of its
// last path component, where a component's leading dots are no cut point.
// "/a/my.files/doc.pdf" gives "/a/my.files/doc", "out.dir/name" stays whole,
// "doc.v2.pdf" gives "doc" and "/x/.hidden.pdf" gives "/x/.hidden".
std::string CutBaseName(const std::string& base);

// What a user's -o value stands for when it names a directory: `option` when
// it is neither a directory nor ends in '/', else the file name of
// `pdfPath` inside that directory ("out/" and "a/b.pdf" give "out/b.pdf").
// The result is cut with CutBaseName where the names are made.
std::string DirectoryBase(const std::string& option, const std::string& pdfPath);

// base.EXT for a PDF that declares exactly one page, else base_page_N.EXT with
// N = `index` (the count of images written, from 1).
std::string OutputPath(const std::string& base, int32_t pageCount, int32_t index,
                       const char* extension);

// base_page_P_K[suffix].EXT with P = `page` zero-padded to the digits of
// `pageCount` and K = `index` zero-padded to the digits of `indexCount` (the
// number of images on that page). `suffix` is "" or, for masks, "_smask" or
// "_mask".
std::string PagePath(const std::string& base, int32_t page, int32_t pageCount, int32_t index,
                     int32_t indexCount, const char* suffix, const char* extension);

}  // namespace pdfimgx
