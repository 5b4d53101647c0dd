// Imaging kernel: memory, object tracking, files, bitmaps, colour conversion
// and row access. The filter takes all of these from here and nothing else.
#ifndef HOST_ZANDREL_H
#define HOST_ZANDREL_H

#include "abi.h"
#include "results.h"
#include "win32.h"

#if defined(ZANDREL_BUILD)
#define ZANDREL_API E00_EXTERN_C E00_EXPORT
#else
#define ZANDREL_API E00_EXTERN_C E00_IMPORT
#endif

// A file handle of the kernel's file layer. 0 and -1 are never usable.
typedef int32_t FileHandle;

// Flags of FileOpen's third argument.
enum { FILE_OPEN_READ = 0x100 };

// Origins of FileSeek.
enum { FILE_SEEK_START = 0, FILE_SEEK_CURRENT = 1, FILE_SEEK_END = 2 };

// Object kinds for TrackNew / TrackDelete.
enum { TRACK_OBJECT = 4 };

#pragma pack(push, 4)

typedef struct RgbQuad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} RgbQuad;

// A bitmap as the kernel describes it. Pixels are stored bottom-up (memory
// row 0 is the picture's bottom line), BGR byte order for 24 and 32 bits,
// RGB 5-5-5 for 16 bits, palette indices packed high bit first below 16 bits;
// every line is padded to a multiple of 4 bytes.
typedef struct BitmapRecord {
    int32_t size;          //   0 216
    int32_t state;         //   4 kernel flags: storage owned, rows open
    uint8_t* pixels;       //   8 pixel storage, null until BitmapAllocate
    int32_t width;         //  12
    int32_t height;        //  16 rows
    int32_t bitsPerPixel;  //  20 1, 4, 8, 16, 24 or 32
    int32_t bytesPerLine;  //  24
    int32_t byteSize;      //  28 bytesPerLine * height
    int32_t colorsUsed;    //  32 palette entries in use
    int32_t surfaces;      //  36 live drawing surfaces on this bitmap
    int32_t paletteBits;   //  40 the depth a palette is wanted for
    RgbQuad* palette;      //  44 kernel-owned palette, null when there is none
    int32_t reserved48;    //  48
    int32_t userWord;      //  52 carried from the target unread by the kernel
    int32_t reserved56[4]; //  56
    int32_t pairFirst;     //  72 opaque host values
    int32_t pairSecond;    //  76
    uint8_t reserved80[136];
} BitmapRecord;

#pragma pack(pop)

#ifdef __cplusplus
E00_SIZE_IS(BitmapRecord, 216);
E00_FIELD_AT(BitmapRecord, height, 16);
E00_FIELD_AT(BitmapRecord, bitsPerPixel, 20);
E00_FIELD_AT(BitmapRecord, bytesPerLine, 24);
E00_FIELD_AT(BitmapRecord, paletteBits, 40);
E00_FIELD_AT(BitmapRecord, palette, 44);
E00_FIELD_AT(BitmapRecord, userWord, 52);
E00_FIELD_AT(BitmapRecord, pairFirst, 72);
E00_FIELD_AT(BitmapRecord, pairSecond, 76);
#endif

// Memory. Every block is zero-filled and carries its caller's source tag.
// MemAlloc answers null for a negative count or size and when count * size
// does not fit in 32 bits; a count of 0 gives a valid empty block.
ZANDREL_API void* E00_STDCALL MemAlloc(int32_t count, int32_t elementSize, int32_t line,
                                       const char* file);
// Null when the new size is negative or cannot be had; the old block then stays valid.
ZANDREL_API void* E00_STDCALL MemRealloc(void* block, int32_t newSize, int32_t line,
                                         const char* file);
ZANDREL_API int32_t E00_STDCALL MemFree(void* block, int32_t line, const char* file);
ZANDREL_API int32_t E00_STDCALL MemFill(void* block, int32_t value, int32_t byteCount);

// Object tracking: every object created with new is registered here.
ZANDREL_API int32_t E00_STDCALL TrackNew(int32_t kind, void* object, int32_t line,
                                         const char* file);
ZANDREL_API int32_t E00_STDCALL TrackDelete(int32_t kind, void* object, int32_t line,
                                            const char* file);

// Files. The name is a UTF-8 path. Reads are buffered inside the kernel.
ZANDREL_API FileHandle E00_STDCALL FileOpen(const char* name, int32_t mode, int32_t flags);
// The number of bytes read; 0 at the end of the file; a negative result code on failure.
ZANDREL_API int32_t E00_STDCALL FileRead(FileHandle file, void* buffer, int32_t byteCount);
// The new position, or a negative result code.
ZANDREL_API int32_t E00_STDCALL FileSeek(FileHandle file, int32_t offset, int32_t origin);
ZANDREL_API int32_t E00_STDCALL FileClose(FileHandle file);

// Bitmaps.
ZANDREL_API int32_t E00_STDCALL BitmapInit(BitmapRecord* bitmap, int32_t recordSize,
                                           int32_t width, int32_t height,
                                           int32_t bitsPerPixel);
ZANDREL_API int32_t E00_STDCALL BitmapAllocate(BitmapRecord* bitmap, int32_t zeroFill);
ZANDREL_API int32_t E00_STDCALL BitmapFill(BitmapRecord* bitmap, int32_t value);
// A device context that paints into the bitmap (24 bits per pixel); 0 on failure.
ZANDREL_API HDC E00_STDCALL BitmapCreateSurface(BitmapRecord* bitmap);
ZANDREL_API int32_t E00_STDCALL BitmapReleaseSurface(HDC surface);
// Converts source into destination (they may be the same record) at the given depth.
// The method word 2 asks for an exact palette when the image has few enough
// colours and a fixed palette with nearest colours otherwise.
ZANDREL_API int32_t E00_STDCALL BitmapConvertColors(BitmapRecord* source,
                                                    BitmapRecord* destination,
                                                    int32_t recordSize, int32_t bitsPerPixel,
                                                    int32_t method, int32_t reserved1,
                                                    int32_t reserved2, int32_t reserved3,
                                                    int32_t reserved4, int32_t reserved5);
// Copies (1 << paletteBits) entries of palette into the target's own palette.
ZANDREL_API int32_t E00_STDCALL BitmapCopyPalette(BitmapRecord* target, RgbQuad* palette,
                                                  int32_t paletteBits);
// Releases the pixel storage and the palette.
ZANDREL_API int32_t E00_STDCALL BitmapFree(BitmapRecord* bitmap);

// Row access, open between RowsBegin and RowsEnd.
ZANDREL_API int32_t E00_STDCALL RowsBegin(BitmapRecord* bitmap, int32_t mode);
ZANDREL_API int32_t E00_STDCALL RowGet(BitmapRecord* bitmap, void* buffer, int32_t row,
                                       int32_t byteCount);
ZANDREL_API int32_t E00_STDCALL RowsEnd(BitmapRecord* bitmap, int32_t mode, int32_t status);

#endif
