// The output files being written in this process, kept where a signal
// handler can reach them: an interrupted run (Ctrl-C, SIGTERM, a timeout)
// deletes the file it was writing before it ends, so that no partial file is
// ever left. RemovePartialOutputs is async-signal-safe; the rest is called by
// the file objects as they open and close their outputs.
#pragma once

#include <sys/types.h>

#include "platform/FileIdentity.h"

namespace pdfimgx::platform {

// Records an output just opened: `path` as it was opened and the file's
// identity; when it was opened through a symbolic link, the file it leads to
// is looked up now, so that the handler need not. Returns a slot number for
// Forget, or -1 when nothing could be recorded (no free slot, a path too long).
int RememberPartialOutput(const char* path, const FileIdentity& identity,
                          bool throughLink) noexcept;

// The output of `slot` is complete, or was deleted: forgets it.
void ForgetPartialOutput(int slot) noexcept;

// Deletes every output still recorded, where its name still leads to the very
// file written (see FileIdentity), and forgets them. Async-signal-safe.
void RemovePartialOutputs() noexcept;

}  // namespace pdfimgx::platform
