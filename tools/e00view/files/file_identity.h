// Whether two names are one file, as the file system sees it, so that hard
// and symbolic links count; names of files that do not exist yet compare as
// the file system compares them (ignoring case on Windows). A name the
// system will not identify is never judged by its spelling: the run is refused.
#ifndef E00VIEW_FILES_FILE_IDENTITY_H
#define E00VIEW_FILES_FILE_IDENTITY_H

#include <string>
#include <vector>

#include "files/os.h"

namespace e00view {

// The file the name leads to, links followed; "-" is standard output.
FileIdentity IdentifyFile(const std::string& path);
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// The same file, and as it was: its size and the time of its last write unchanged.
bool SameVersion(const FileIdentity& a, const FileIdentity& b);

// A sentence refusing the run when an output is one of the inputs, two
// outputs are one file, or an input or output cannot be identified; "" when
// every output stands apart.
std::string OverlapRefusal(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

}  // namespace e00view

#endif
