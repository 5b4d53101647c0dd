#include "write/column_names.h"

#include <unordered_map>
#include <unordered_set>

namespace e00view {

const char* const kOwnColumns[2] = {"fid", "geom"};

namespace {

// Only ASCII, whatever the locale: SQLite folds no other letters.
std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

}  // namespace

bool SameColumnName(const std::string& a, const std::string& b) { return Folded(a) == Folded(b); }

std::vector<std::string> DistinctNames(const std::vector<std::string>& taken, const std::vector<std::string>& names) {
    // Every name either list has is spoken for, so a number is appended
    // only where it makes a name no one has; given: the names kept so far.
    std::unordered_set<std::string> spoken, given;
    for (const std::string& name : taken) {
        spoken.insert(Folded(name));
        given.insert(Folded(name));
    }
    for (const std::string& name : names) spoken.insert(Folded(name));
    // The next number to try for each name, so that a thousand repeats of
    // one name take a thousand tries, not half a million.
    std::unordered_map<std::string, unsigned long> next;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        const std::string folded = Folded(name);
        if (given.insert(folded).second) {
            out.push_back(name);
            continue;
        }
        unsigned long& number = next[folded];
        if (number < 2) number = 2;
        std::string renamed;
        do {
            renamed = name + std::to_string(number++);
        } while (!spoken.insert(Folded(renamed)).second);
        out.push_back(renamed);
    }
    return out;
}

}  // namespace e00view
