// fltInfo on the input bytes, then a small raster load from the slot it left.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzhost::Settings settings = fuzzhost::SettingsFor(data, size);
    settings.anchor = true;
    {
        fuzzhost::InfoCall info(data, size, settings);
        if (info.Run() == RESULT_OK) fuzzhost::LoadFromSlot(info, settings);
    }
    fuzzhost::CheckNothingLeft();
    return 0;
}
