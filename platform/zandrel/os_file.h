// The operating system's side of the file layer: the one place that differs
// between Linux and Windows. Read-only, unbuffered; files.cpp buffers.
#ifndef PLATFORM_ZANDREL_OS_FILE_H
#define PLATFORM_ZANDREL_OS_FILE_H

#include <stdint.h>

namespace zd {

struct OsFile {
    intptr_t native;  // a descriptor, or a HANDLE on Windows
};

// Opens an existing regular file named by a UTF-8 path; false on failure.
bool OsOpenRead(const char* utf8Path, OsFile* file, int64_t* size);
// Bytes read (0 at the end), or -1 when the system refused.
int32_t OsRead(OsFile file, void* buffer, int32_t byteCount);
bool OsSeek(OsFile file, int64_t position);
void OsClose(OsFile file);

}  // namespace zd

#endif
