/*
 * Stores four edges in a caller's rectangle as given, without sorting them; null gives 0.
 */
#include "host/win32.h"

E00_EXTERN_C BOOL E00_STDCALL SetRect(RECT* rect, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom) {
    if (rect == nullptr) return 0;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return 1;
}
