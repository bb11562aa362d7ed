#pragma once
// Wuffs's GIF decoder (the comparator, compiled as C into the benchmark only) decoding bytes
// held in memory into palette indices on one canvas of the logical screen's size.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Called after each frame: the canvas (width x height indices, rows without gaps) and the
// frame's rectangle on it.
typedef void (*BenchWuffsFrameFn)(void* ctx, int index, const uint8_t* canvas, int width, int height, int x0, int y0,
                                  int x1, int y1);

typedef struct {
    int frames;          // frames decoded
    int width, height;   // the canvas
    const char* error;   // NULL when the data ended cleanly
} BenchWuffsResult;

// Decodes every frame; fn may be NULL.
BenchWuffsResult BenchWuffsDecode(const uint8_t* data, size_t size, BenchWuffsFrameFn fn, void* ctx);

#ifdef __cplusplus
}
#endif
