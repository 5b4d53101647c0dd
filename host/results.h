// Result codes: every operation that can fail answers one of these.
#ifndef HOST_RESULTS_H
#define HOST_RESULTS_H

#include <stdint.h>

enum {
    RESULT_OK = 1,
    RESULT_END = 2,               // internal: end of line, file or section
    RESULT_NO_MEMORY = -1,
    RESULT_BAD_FORMAT = -9,
    RESULT_NULL_ARGUMENT = -13,
    RESULT_BAD_FILE = -14,
    RESULT_NO_FILE = -261,
    RESULT_SAVE_UNAVAILABLE = 50
};

// Failures the kernels give. The filter passes them on, and gives
// RESULT_BAD_ARGUMENT itself for a bits per pixel that no bitmap has.
enum {
    RESULT_BAD_HANDLE = -15,      // an unknown or closed handle or record
    RESULT_IO_ERROR = -16,        // the operating system refused a read or seek
    RESULT_BAD_ARGUMENT = -17     // an argument outside what the operation accepts
};

#endif
