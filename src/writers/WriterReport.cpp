#include "writers/WriterReport.h"

namespace pdfimgx {

WriterReport& LastWriterReport() noexcept {
    thread_local WriterReport report;
    return report;
}

}  // namespace pdfimgx
