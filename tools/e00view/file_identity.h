// Whether two names are one file, as the file system sees it: the same
// device and inode (on Windows the same volume serial number and file
// index), so that hard and symbolic links count; names of files that do
// not exist yet compare as the file system compares them (ignoring case
// on Windows).
#ifndef E00VIEW_FILE_IDENTITY_H
#define E00VIEW_FILE_IDENTITY_H

#include <stdint.h>

#include <string>
#include <vector>

namespace e00view {

struct FileIdentity {
    bool known = false;     // the file exists and could be asked
    uint64_t device = 0;
    uint64_t index = 0;
};

// The file the name leads to, links followed; "-" is standard output.
FileIdentity IdentifyFile(const std::string& path);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The name in the form this system compares names in.
std::string NameKey(const std::string& path);

// A sentence refusing the run when an output is one of the inputs or two
// outputs are one file; "" when every output stands apart.
std::string OverlapRefusal(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

}  // namespace e00view

#endif
