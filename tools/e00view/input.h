// What e00view hands the filter for one input file. The filter reads only the
// plain form of the format, so a compressed export (first line "EXP  1") is
// decompressed here first; a plain file goes to the filter untouched.
#ifndef E00VIEW_INPUT_H
#define E00VIEW_INPUT_H

#include <string>

namespace e00view {

enum class InputStatus {
    Plain,        // not a compressed export, or not openable: the filter opens it by name
    Decompressed, // text holds the plain export
    ReadFailed,   // reading stopped part way; errorNumber holds errno
    Corrupt,      // the compressed body is damaged; error holds a sentence
    NoMemory,     // the plain text does not fit in memory
    TooLarge,     // the plain text would pass what the kernels can serve
};

struct Input {
    InputStatus status = InputStatus::Plain;
    std::string text;        // Decompressed: the whole plain export
    std::string error;       // Corrupt: the decompressor's sentence, with the byte offset
    int errorNumber = 0;     // ReadFailed: errno
};

// Reads the first line of path and, for a compressed export, decompresses
// the whole file into input->text.
void ReadInput(const std::string& path, Input* input);

}  // namespace e00view

#endif
