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

// Records of outputs that another process reads: a batch maps one table for
// each worker it runs at once, and a worker forked with one records its
// outputs there, so that the files of a worker that died without deleting
// them (killed, crashed) are deleted by the batch once it has reaped it.
struct PartialOutputTable;

// `count` empty tables in memory shared with the processes forked after;
// nullptr when they cannot be mapped.
PartialOutputTable* MapPartialOutputTables(int count) noexcept;
void UnmapPartialOutputTables(PartialOutputTable* tables, int count) noexcept;
PartialOutputTable* PartialOutputTableAt(PartialOutputTable* tables, int index) noexcept;

// From now on this process records its outputs in `table` (in a worker,
// right after the fork).
void RecordPartialOutputsIn(PartialOutputTable* table) noexcept;

// Deletes the outputs `table` still records, as RemovePartialOutputs does,
// and forgets them: for a process that has ended, every one is incomplete.
void RemovePartialOutputsOf(PartialOutputTable* table) noexcept;

}  // namespace pdfimgx::platform
