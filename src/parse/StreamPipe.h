// qpdf's stream data delivered to a BlockSink: a Pipeline that hands its
// blocks on, and the calls that pipe a stream through it.
#pragma once

#include <qpdf/Constants.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

#include "pdfimgx-parse.h"

namespace pdfimgx::parse {

class WarningLog;

// An exception of a sink, carried out of the engine's code past its handlers
// of qpdf's exceptions; the public calls rethrow what it holds.
struct SinkThrew {
    std::exception_ptr failure;
};

// Runs `pipe` and turns what it throws into a result that is not ok, except
// what a sink threw, FileError and std::bad_alloc, which leave as they are.
template <typename Pipe>
PipeResult Guarded(Pipe&& pipe);

// Pipes `stream` with qpdf at `level` (qpdf_dl_none: the data as stored)
// into `sink`. A failure of qpdf (damaged data, a filter it cannot undo) is
// a result that is not ok, its reason qpdf's warning; an exception of the sink
// leaves as SinkThrew. qpdf's other warnings go to `log`, and the last of
// them, when there was one, to `lastWarning` too.
PipeResult PipeThrough(QPDF& qpdf, WarningLog& log, QPDFObjectHandle stream,
                       qpdf_stream_decode_level_e level, const BlockSink& sink,
                       std::string* lastWarning = nullptr);

// Pipes at most `limit` decoded bytes of `stream` into `sink`, for the small
// streams a description reads (colour tables); failures and warnings are
// ignored: the sink has what could be read.
void PipeLimited(QPDFObjectHandle stream, size_t limit, const BlockSink& sink);

std::string ReasonOfCurrentException();

template <typename Pipe>
PipeResult Guarded(Pipe&& pipe) {
    try {
        return pipe();
    } catch (const SinkThrew& threw) {
        std::rethrow_exception(threw.failure);
    } catch (...) {
        return {false, ReasonOfCurrentException(), 0};
    }
}

}  // namespace pdfimgx::parse
