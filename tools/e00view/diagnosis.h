// Turns a failed file into a sentence a person can act on.
#ifndef E00VIEW_DIAGNOSIS_H
#define E00VIEW_DIAGNOSIS_H

#include <string>

#include "session.h"

namespace e00view {

// The line length the filter's line buffer holds with a single LF ending.
const int kMaxLineBytes = 1023;

// The message for a failed file, without the program's name, for instance
// "states.e00: the file ends without the EOS line" or "cannot open x.e00: No
// such file or directory".
std::string FailureSentence(const FileReport& report, const std::string& path);

// The filter says only that a file is malformed; this reads the file itself
// to tell which fault it has.
std::string DiagnoseFormat(const std::string& path);
// The same for text in memory: a compressed export after decompression.
std::string DiagnoseText(const std::string& text);

}  // namespace e00view

#endif
