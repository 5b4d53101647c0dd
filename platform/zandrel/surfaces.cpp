// Drawing surfaces: the device contexts the vector kernel paints through.
// An HDC is a pointer to a surface object of ours; only surfaces in the
// registry are ever dereferenced, so a stale or made-up HDC is refused.
#include <new>

#include "bitmap_registry.h"
#include "pointer_table.h"
#include "zandrel_ext.h"

namespace zd {

namespace {

struct Surface {
    BitmapRecord* bitmap;
};

PointerTable<BitmapRecord*> g_surfaces;  // guarded by BitmapMutex()

void Detach(BitmapRecord* bitmap) {
    BitmapEntry* entry = FindBitmap(bitmap);
    if (entry && entry->surfaces > 0) {
        --entry->surfaces;
        bitmap->surfaces = entry->surfaces;
    }
}

}  // namespace

void EndSurfacesOf(const BitmapRecord* bitmap) {
    BitmapEntry* entry = FindBitmap(bitmap);
    if (!entry || entry->surfaces == 0) return;
    // Collected first: the table must not change while it is being walked.
    int32_t count = 0;
    const void* ending[64];
    do {
        count = 0;
        g_surfaces.ForEach([&](const void* key, BitmapRecord* const& owner) {
            if (owner == bitmap && count < 64) ending[count++] = key;
        });
        for (int32_t i = 0; i < count; ++i) {
            g_surfaces.Remove(ending[i]);
            delete static_cast<const Surface*>(ending[i]);
        }
    } while (count == 64);
    entry->surfaces = 0;
}

}  // namespace zd

using namespace zd;

HDC E00_STDCALL BitmapCreateSurface(BitmapRecord* bitmap) {
    if (!bitmap) return nullptr;
    int32_t failure;
    if (zdFaultCheck("BitmapCreateSurface", &failure)) return nullptr;
    std::lock_guard<std::mutex> lock(BitmapMutex());
    BitmapEntry* entry = FindBitmap(bitmap);
    if (!entry || !entry->pixels || entry->bitsPerPixel != 24) return nullptr;
    Surface* surface = new (std::nothrow) Surface{bitmap};
    if (!surface) return nullptr;
    if (!g_surfaces.Insert(surface, bitmap)) {
        delete surface;
        return nullptr;
    }
    ++entry->surfaces;
    bitmap->surfaces = entry->surfaces;
    return reinterpret_cast<HDC>(surface);
}

int32_t E00_STDCALL BitmapReleaseSurface(HDC surface) {
    std::lock_guard<std::mutex> lock(BitmapMutex());
    BitmapRecord* bitmap = nullptr;
    if (!surface || !g_surfaces.Remove(surface, &bitmap)) return RESULT_BAD_HANDLE;
    Detach(bitmap);
    delete reinterpret_cast<Surface*>(surface);
    return RESULT_OK;
}

int32_t zdSurfaceView(HDC surface, ZdSurfaceView* view) {
    if (!view) return RESULT_NULL_ARGUMENT;
    std::lock_guard<std::mutex> lock(BitmapMutex());
    BitmapRecord** bitmap = surface ? g_surfaces.Find(surface) : nullptr;
    const BitmapEntry* entry = bitmap ? FindBitmap(*bitmap) : nullptr;
    if (!entry || !entry->pixels) return RESULT_BAD_HANDLE;
    view->pixels = entry->pixels;
    view->width = entry->width;
    view->height = entry->height;
    view->bytesPerLine = entry->bytesPerLine;
    view->bitsPerPixel = entry->bitsPerPixel;
    return RESULT_OK;
}

int32_t zdLiveSurfaces(void) {
    std::lock_guard<std::mutex> lock(BitmapMutex());
    return g_surfaces.Count();
}
