// e00view's own read of an export, beside the filter's. The filter reads
// only the plain form of the format, so a compressed export (first line
// "EXP  1") is decompressed here; a plain one is read for what the filter
// keeps no record of: its INFO tables, projection and label polygons, or,
// when the filter refused it, what its lines show is wrong.
#ifndef E00VIEW_COVERAGE_TEXT_PASS_H
#define E00VIEW_COVERAGE_TEXT_PASS_H

#include <stdint.h>

#include <string>

#include "coverage/line_facts.h"
#include "coverage/text_scan.h"
#include "files/os.h"

namespace e00view {

enum class TextStatus {
    Plain,        // not a compressed export: its lines went into facts (and the scan)
    Decompressed, // text holds the plain export
    ReadFailed,   // reading stopped part way; errorNumber holds errno
    Corrupt,      // the compressed body is damaged; error holds a sentence
    NoMemory,     // the plain text does not fit in memory
    TooLarge,     // the plain text would pass what the kernels can serve
};

// Which file a read read, as the open stream saw it once it was open and
// once the read was done; Absent for a read that opened nothing.
struct ReadIdentity {
    FileIdentity opened;
    FileIdentity ended;
};

struct TextPass {
    TextStatus status = TextStatus::Plain;
    bool compressed = false;   // the first line said so, whatever came of it
    std::string text;          // Decompressed: the whole plain export
    std::string error;         // Corrupt, TooLarge: the decompressor's sentence, with the byte offset
    int errorNumber = 0;       // ReadFailed: errno
    LineFacts facts;           // Plain: the file's lines
    ReadIdentity read;
};

// Reads the file at path once. A compressed export is decompressed into
// pass->text; any other file's lines go into pass->facts and, when scan is
// not null, into *scan (name is what its sentences call the file).
void ReadExport(const std::string& path, const std::string& name, TextScan* scan, TextPass* pass);

// The first `bytes` bytes of the file at path into *text: 0, or errno
// (ENOMEM when they do not fit in memory, EIO when the file is shorter).
int ReadStart(const std::string& path, uint64_t bytes, std::string* text, ReadIdentity* read);

// The same look at a plain export held in memory.
void ReadText(const std::string& text, const std::string& name, TextScan* scan, LineFacts* facts);

}  // namespace e00view

#endif
