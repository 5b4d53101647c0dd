// libFuzzer entry: any lines fed to the reader must end in tables that hold
// a value for every item of every record they promise, and every table left
// out must have its sentence naming the file.
#ifdef E00_FUZZ_INFOTABLES

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "infotables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the precision, so both layouts get fuzzed.
    if (size == 0) return 0;
    infotables::SectionReader reader("f.e00", data[0] & 1 ? 3 : 2);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    long number = 0;
    size_t at = 0;
    bool open = true;
    while (open && at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        open = reader.Line(text.substr(at, end - at), ++number);
        at = end + 1;
    }
    if (open) reader.Finish(number);
    for (const infotables::Table& table : reader.tables()) {
        if (table.values.size() != static_cast<size_t>(table.recordCount) * table.items.size()) std::abort();
        if (table.items.size() != static_cast<size_t>(table.itemCount)) std::abort();
    }
    for (const std::string& fault : reader.faults())
        if (fault.compare(0, 7, "f.e00: ") != 0) std::abort();
    return 0;
}

#endif
