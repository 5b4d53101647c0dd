#include "batch/job.h"

#include <new>
#include <stdexcept>

#include "write/json_text.h"

namespace e00view {

std::string SaidLine(const std::string& sentence) { return "e00view: " + Printable(sentence) + "\n"; }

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
