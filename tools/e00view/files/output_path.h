// An output that a library writes by its name rather than through a
// stream, as SQLite writes a GeoPackage: the library gets the name of a new
// file of ours beside the final one, which goes on a signal or when the
// object goes, and takes the final name only on Commit, as every output.
#ifndef E00VIEW_FILES_OUTPUT_PATH_H
#define E00VIEW_FILES_OUTPUT_PATH_H

#include <string>

namespace e00view {

class OutputPath {
public:
    OutputPath() = default;
    ~OutputPath();
    OutputPath(const OutputPath&) = delete;
    OutputPath& operator=(const OutputPath&) = delete;

    // Makes an empty file beside path (beside a symbolic link's target,
    // which is what gets replaced). A directory or a device cannot be
    // replaced by a database: false and errno in *errorNumber. The library
    // may write the file while it is ours also where the final one is
    // read-only: the new one gets those permissions on Commit.
    bool Open(const std::string& path, int* errorNumber);
    // The name the library writes to.
    const std::string& path() const { return temporary_; }
    // The name the file takes on Commit: path's, or its link's target.
    const std::string& target() const { return final_; }

    // Once the library has closed the file: on disk, then renamed to the
    // final name. False and errno, with the temporary file removed.
    bool Commit(int* errorNumber);

private:
    void Discard();

    std::string final_;
    std::string temporary_;
    int slot_ = -1;
    bool open_ = false;
};

}  // namespace e00view

#endif
