#include "batch/job.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "write/json_text.h"

namespace e00view {

std::string SaidLine(const std::string& sentence) { return "e00view: " + Printable(sentence) + "\n"; }

void SayOutOfMemory(const std::string& name) {
    std::fputs("e00view: ", stderr);
    for (char byte : name) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c != 0x7F)
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02x", c);
    }
    std::fputs(": out of memory\n", stderr);
}

JobOutput Failure(const std::string& sentence, int32_t result) {
    JobOutput output;
    output.failed = true;
    output.outOfMemory = result == RESULT_NO_MEMORY;
    output.err = SaidLine(sentence);
    return output;
}

JobOutput WithNotes(JobOutput output, const std::vector<std::string>& notes) {
    std::string said;
    for (const std::string& note : notes) said += SaidLine(note);
    output.err = said + output.err;
    return output;
}

JobOutput RunGuarded(const BatchJob& job, size_t index) {
    try {
        return job(index);
    } catch (const std::bad_alloc&) {
        JobOutput output;
        output.failed = true;
        output.outOfMemory = true;
        return output;
    } catch (const std::length_error&) {
        // A size past what a container can hold: out of memory as well.
        JobOutput output;
        output.failed = true;
        output.outOfMemory = true;
        return output;
    } catch (...) {
        JobOutput output;
        output.failed = true;
        return output;
    }
}

}  // namespace e00view
