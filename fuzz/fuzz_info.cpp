// fltInfo on the input bytes, as a file the host opened.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzhost::Settings settings = fuzzhost::SettingsFor(data, size);
    {
        fuzzhost::InfoCall info(data, size, settings);
        info.Run();
    }
    fuzzhost::CheckNothingLeft();
    return 0;
}
