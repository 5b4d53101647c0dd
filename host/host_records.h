// Records the host toolkit exchanges with a file-format filter, and the
// filter's four exports as a host calls them.
#ifndef HOST_HOST_RECORDS_H
#define HOST_HOST_RECORDS_H

#include "abi.h"
#include "orvessa.h"
#include "zandrel.h"

// Target kinds of a load.
enum { TARGET_RASTER = 0, TARGET_DRAWING = 1 };

// Row flags handed to the row callback.
enum { ROW_ALWAYS = 3, ROW_FIRST = 4, ROW_LAST = 8 };

#pragma pack(push, 4)

typedef struct PairRecord {
    int32_t reserved0;         // 0
    int32_t first;             // 4
    int32_t second;            // 8
} PairRecord;

typedef struct FilterDataAnchor {
    int32_t reserved0[3];      // 0
    void* slot;                // 12 the filter's slot, opaque to the host
} FilterDataAnchor;

typedef struct InfoRecord {
    int32_t word0;             //    0
    int32_t recordTag;         //    4 336
    uint8_t reserved8[1024];   //    8
    int32_t width;             // 1032
    int32_t height;            // 1036
    int32_t bitsPerPixel;      // 1040
    int32_t reserved1044;      // 1044
    uint32_t byteSize;         // 1048
    uint8_t reserved1052[40];  // 1052
    int32_t word1092;          // 1092 1
    int32_t word1096;          // 1096 1
    int32_t reserved1100[2];   // 1100
    int32_t pairFirst;         // 1108
    int32_t pairSecond;        // 1112
    uint8_t reserved1116[1084];// 1116
    int32_t extentValid;       // 2200 1
    int32_t extentWord;        // 2204 64
    DrawingPoint minimum;      // 2208
    DrawingPoint maximum;      // 2236
    int32_t word2264;          // 2264 -1
} InfoRecord;

typedef struct InfoRequest {
    int32_t reserved0[2];      //    0
    FileHandle file;           //    8 opened by the host, never closed by the filter
    InfoRecord* info;          //   12
    FilterDataAnchor* anchor;  //   16 or null
    int32_t reserved20[4];     //   20
    PairRecord* pair;          //   36
    int32_t reserved40[6];     //   40
    DrawingHandle* callerDrawing; // 64 or null
    uint8_t reserved68[1032];  //   68
    int32_t width;             // 1100 0 or less: 400
    int32_t height;            // 1104 0 or less: 400
    int32_t viewMode;          // 1108 0, 1, 2 or 3
    int32_t bitsPerPixel;      // 1112 0 or less: 24
    int32_t optionFlag;        // 1116
    int32_t optionValue;       // 1120
} InfoRequest;

// The row callback: context, target bitmap, row buffer, flags, row index,
// row count (1), user value. RESULT_OK asks for the next row.
typedef int32_t(E00_STDCALL* RowCallback)(void* context, BitmapRecord* target, uint8_t* row,
                                          int32_t flags, int32_t index, int32_t count,
                                          void* user);

typedef struct LoadRequest {
    const char* fileName;      //    0 as FileOpen takes it
    BitmapRecord* target;      //    4
    int32_t reserved8;         //    8
    RowCallback callback;      //   12
    void* user;                //   16
    int32_t reserved20[7];     //   20
    int32_t width;             //   48
    int32_t height;            //   52
    void* context;             //   56
    FilterDataAnchor* anchor;  //   60 or null
    int32_t reserved64[6];     //   64
    int32_t paintFlag;         //   88
    DrawingHandle* targetDrawing; // 92
    uint8_t reserved96[1936];  //   96
    int32_t targetKind;        // 2032
    int32_t reserved2036[3];   // 2036
    PairRecord* pair;          // 2048
    uint8_t reserved2052[236]; // 2052
    int32_t optionFlag;        // 2288
    int32_t optionValue;       // 2292
} LoadRequest;

#pragma pack(pop)

#ifdef __cplusplus
E00_SIZE_IS(PairRecord, 12);
E00_FIELD_AT(PairRecord, first, 4);
E00_FIELD_AT(PairRecord, second, 8);
E00_SIZE_IS(FilterDataAnchor, 16);
E00_FIELD_AT(FilterDataAnchor, slot, 12);
E00_SIZE_IS(InfoRecord, 2268);
E00_FIELD_AT(InfoRecord, recordTag, 4);
E00_FIELD_AT(InfoRecord, width, 1032);
E00_FIELD_AT(InfoRecord, height, 1036);
E00_FIELD_AT(InfoRecord, bitsPerPixel, 1040);
E00_FIELD_AT(InfoRecord, byteSize, 1048);
E00_FIELD_AT(InfoRecord, word1092, 1092);
E00_FIELD_AT(InfoRecord, word1096, 1096);
E00_FIELD_AT(InfoRecord, pairFirst, 1108);
E00_FIELD_AT(InfoRecord, pairSecond, 1112);
E00_FIELD_AT(InfoRecord, extentValid, 2200);
E00_FIELD_AT(InfoRecord, extentWord, 2204);
E00_FIELD_AT(InfoRecord, minimum, 2208);
E00_FIELD_AT(InfoRecord, maximum, 2236);
E00_FIELD_AT(InfoRecord, word2264, 2264);
E00_SIZE_IS(InfoRequest, 1124);
E00_FIELD_AT(InfoRequest, file, 8);
E00_FIELD_AT(InfoRequest, info, 12);
E00_FIELD_AT(InfoRequest, anchor, 16);
E00_FIELD_AT(InfoRequest, pair, 36);
E00_FIELD_AT(InfoRequest, callerDrawing, 64);
E00_FIELD_AT(InfoRequest, width, 1100);
E00_FIELD_AT(InfoRequest, height, 1104);
E00_FIELD_AT(InfoRequest, viewMode, 1108);
E00_FIELD_AT(InfoRequest, bitsPerPixel, 1112);
E00_FIELD_AT(InfoRequest, optionFlag, 1116);
E00_FIELD_AT(InfoRequest, optionValue, 1120);
E00_SIZE_IS(LoadRequest, 2296);
E00_FIELD_AT(LoadRequest, target, 4);
E00_FIELD_AT(LoadRequest, callback, 12);
E00_FIELD_AT(LoadRequest, user, 16);
E00_FIELD_AT(LoadRequest, width, 48);
E00_FIELD_AT(LoadRequest, height, 52);
E00_FIELD_AT(LoadRequest, context, 56);
E00_FIELD_AT(LoadRequest, anchor, 60);
E00_FIELD_AT(LoadRequest, paintFlag, 88);
E00_FIELD_AT(LoadRequest, targetDrawing, 92);
E00_FIELD_AT(LoadRequest, targetKind, 2032);
E00_FIELD_AT(LoadRequest, pair, 2048);
E00_FIELD_AT(LoadRequest, optionFlag, 2288);
E00_FIELD_AT(LoadRequest, optionValue, 2292);
#endif

// The filter's exports, as a host calls them through the names
// "fltInfo", "fltLoad", "fltSave" and "fltFreeData".
typedef int32_t(E00_STDCALL* FltInfoFn)(InfoRequest* request);
typedef int32_t(E00_STDCALL* FltLoadFn)(LoadRequest* request);
typedef int32_t(E00_STDCALL* FltSaveFn)(void* request);
typedef int32_t(E00_STDCALL* FltFreeDataFn)(void* slot, int32_t keep);

#endif
