#include "files/file_identity.h"

#include <map>
#include <utility>

#include "files/output_file.h"

namespace e00view {

FileIdentity IdentifyFile(const std::string& path) {
    return path == kStandardOutputName ? IdentifyStandardOutput() : IdentifyPath(path);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.status == Identity::Known && b.status == Identity::Known && a.device == b.device && a.index == b.index;
}

bool SameVersion(const FileIdentity& a, const FileIdentity& b) {
    return SameFile(a, b) && a.size == b.size && a.modified == b.modified;
}

std::string OverlapRefusal(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    // The inputs by identity, and by name those that do not exist; then each
    // output in turn against them and against the outputs before it. A file
    // that exists is never judged by its name: two names can be one file.
    typedef std::pair<uint64_t, uint64_t> Key;
    std::map<Key, std::string> inputIds, outputIds;
    std::map<std::string, std::string> inputNames, outputNames;
    const std::string* unidentified = nullptr;
    std::string unidentifiedWhy;
    for (const std::string& input : inputs) {
        FileIdentity id = IdentifyFile(input);
        if (id.status == Identity::Known) inputIds.emplace(Key(id.device, id.index), input);
        if (id.status == Identity::Absent) inputNames.emplace(NameKey(input), input);
        if (id.status == Identity::Unknown && !unidentified) {
            unidentified = &input;
            unidentifiedWhy = id.why;
        }
    }
    for (const std::string& output : outputs) {
        const bool standard = output == kStandardOutputName;
        const std::string shown = standard ? "standard output" : output;
        FileIdentity id = IdentifyFile(output);
        if (id.status == Identity::Unknown)
            return "refusing to write " + shown + ": cannot tell which file it is: " + id.why;
        if (unidentified)
            return "refusing to write " + shown + ": cannot tell whether it is the input file " + *unidentified +
                   ": " + unidentifiedWhy;
        const Key key(id.device, id.index);
        const bool known = id.status == Identity::Known;
        const bool byName = id.status == Identity::Absent && !standard;
        const std::string name = NameKey(output);
        const std::string* input = nullptr;
        if (known && inputIds.count(key)) input = &inputIds[key];
        else if (byName && inputNames.count(name)) input = &inputNames[name];
        if (input) return "refusing to write " + shown + ": it is the input file " + *input;
        const std::string* earlier = nullptr;
        if (known && outputIds.count(key)) earlier = &outputIds[key];
        else if (byName && outputNames.count(name)) earlier = &outputNames[name];
        if (earlier) return "refusing to write " + shown + " twice: " + *earlier + " is the same file";
        if (known) outputIds.emplace(key, output);
        if (byName) outputNames.emplace(name, output);
    }
    return std::string();
}

}  // namespace e00view
