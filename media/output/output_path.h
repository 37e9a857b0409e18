#pragma once
// What is at a recording's output path. A regular file, or a link, is replaced by the
// recording; a character device (such as /dev/null) and a named pipe are written to as they
// are and never removed: deleting a device node would take it from every program, and as root
// from the whole system. A folder is left to the file writer, which cannot open it and says
// so. Anything else there (a block device, a socket) is refused: an AVI written onto a disk's
// device would destroy what the disk holds.

#include "gst/file_descriptor.h"

#include <string>

namespace media {

enum class OutputPathKind { Missing, File, Link, CharacterDevice, Pipe, Folder, Unusable };

// Looked at without following a link.
OutputPathKind outputPathKind(const std::string& path);

// The named pipe at `path` opened for writing, when a program has it open for reading now
// (else no descriptor): writing to a pipe nobody reads cannot even begin, since opening it
// would wait for a reader without end. The descriptor must stay open until the file writer has
// opened the pipe too: a reader that sees every writer close takes it as the end and leaves.
FileDescriptor openPipeIfRead(const std::string& path);

}  // namespace media
