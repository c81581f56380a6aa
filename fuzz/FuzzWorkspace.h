// A fuzz target's own directory, removed at exit: the input written there as
// a file, and a folder for the files an extraction writes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "support/TestFiles.h"

namespace pdfimgx::fuzz {

struct Workspace {
    test::TempDir dir;
    std::string pdf = dir.File("in.pdf");
    std::string out = dir.File("out");

    Workspace() {
        if (::mkdir(out.c_str(), 0700) != 0) {
            Fail("cannot create %s", out.c_str());
        }
    }

    // The input as the file `pdf`: a new file each time, since truncating one
    // that holds data can wait for the file system to flush it.
    PDFIMGX_HARNESS void WriteInput(const uint8_t* data, size_t size) const {
        ::unlink(pdf.c_str());
        test::WriteFileBytes(pdf, Bytes(data, data + size));
    }

    // Deletes what the last input's extraction wrote into `out`.
    PDFIMGX_HARNESS void EmptyOut() const {
        for (const std::string& name : test::ListDirectory(out)) {
            ::unlink((out + "/" + name).c_str());
        }
    }
};

// The process's workspace, made on first use.
inline const Workspace& Work() {
    static const Workspace work;
    return work;
}

}  // namespace pdfimgx::fuzz
