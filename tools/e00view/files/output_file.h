// The files e00view writes for the user. Each is written to a temporary file
// beside its final name and renamed into place only when complete, so that
// the final name holds either what it held before or the whole new file,
// also when the run fails, is interrupted or races another writer. Nothing
// but our own temporary files is ever removed.
#ifndef E00VIEW_FILES_OUTPUT_FILE_H
#define E00VIEW_FILES_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace e00view {

// The name that means standard output.
const char* const kStandardOutputName = "-";

class OutputFile {
public:
    OutputFile() = default;
    // Without Commit the temporary file goes and the final name is left alone.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens path for writing: "-" is standard output; an existing file that
    // is not a regular one (a device, a pipe) is written in place, since it
    // cannot be replaced; otherwise a new temporary file in path's
    // directory. A symbolic link stays a link: its target is replaced.
    // False and errno in *errorNumber.
    bool Open(const std::string& path, int* errorNumber);
    std::FILE* stream() const { return stream_; }

    // Flushes and closes the file and renames it to the final name. False
    // and errno in *errorNumber, with the temporary file removed.
    bool Commit(int* errorNumber);

private:
    enum class Kind { None, Temporary, InPlace, StandardOutput };
    void Discard();

    Kind kind_ = Kind::None;
    std::FILE* stream_ = nullptr;
    std::string final_;
    std::string temporary_;
    int slot_ = -1;
};

// Flushes and closes file; errno of the first failure, 0 when all went well.
int CloseChecked(std::FILE* file);

// The one sentence for a failed write, in the system's words:
// "cannot write out.png: No space left on device"; "-" is named
// "standard output". The second form takes the reason a writer gave.
std::string WriteFailure(const std::string& path, int errorNumber);
std::string WriteFailure(const std::string& path, const std::string& reason);

// For an output that exists only as a file, replaced by rename (a
// GeoPackage, a GeoTIFF, a world file, an .aux.xml): "" when path names a
// file or nothing, otherwise the sentence that refuses it before anything
// is written, "cannot write x.png.aux.xml: it is a named pipe (FIFO), and
// an auxiliary file is written only as a file". Written in place instead,
// a pipe no one reads would hold the run for good.
std::string FileOnlyRefusal(const std::string& path, const std::string& what);

// Writes text to standard output and flushes it. False and errno in
// *errorNumber when the text did not all get there.
bool WriteStandardOutput(const std::string& text, int* errorNumber);

}  // namespace e00view

#endif
