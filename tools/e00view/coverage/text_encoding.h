// The bytes of a character item or an annotation text as UTF-8. Exports
// carry no word of their encoding: text that is valid UTF-8 is taken as
// such, anything else as one of the single-byte code pages of the systems
// that wrote exports.
#ifndef E00VIEW_COVERAGE_TEXT_ENCODING_H
#define E00VIEW_COVERAGE_TEXT_ENCODING_H

#include <string>

namespace e00view {

enum class CodePage { Windows1252, Latin1, Cp437, Cp850 };

// The code page of a name the user gives: windows-1252, iso-8859-1, cp437
// or cp850, in any case; false for any other.
bool FindCodePage(const std::string& name, CodePage* page);

// bytes itself when it is valid UTF-8; otherwise every byte decoded in page.
std::string TextToUtf8(const std::string& bytes, CodePage page);

// A name (an item's, a cover's, a table's) the same way, but for a NUL,
// which no SQL name can hold, as U+FFFD.
std::string NameToUtf8(const std::string& bytes, CodePage page);

}  // namespace e00view

#endif
