// What the last image writer call on this thread has to tell beyond the 0 or
// 1 its ImageWriter signature returns: why it failed, and a word for the user
// about the file it wrote. Every writer of g_FileType clears it when it
// starts; the extraction reads it after each call.
#pragma once

#include <string>

namespace pdfimgx {

struct WriterReport {
    std::string failure;  // why the call failed, naming the image or the file; empty when none
    int error = 0;        // errno of the system call that failed, 0 when none
    std::string note;  // a word about the file written ("2-bit samples written raw"); may be empty

    void Clear() {
        failure.clear();
        error = 0;
        note.clear();
    }
};

// The calling thread's report.
WriterReport& LastWriterReport() noexcept;

}  // namespace pdfimgx
