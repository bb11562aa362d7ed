// Wuffs's GIF decoder for the decode benchmark: the whole release compiled in this one file,
// with only the modules the GIF decoder needs.

#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include "wuffs-v0.4.c"

#include <stdlib.h>

#include "WuffsGif.h"

BenchWuffsResult BenchWuffsDecode(const uint8_t* data, size_t size, BenchWuffsFrameFn fn, void* ctx) {
    // No frames, no size and no error to begin with; each failure below sets error, and decoding
    // stops there.
    BenchWuffsResult r = {0, 0, 0, NULL};
    // A decoder of its own for every file, as a program decoding files one by one has.
    wuffs_gif__decoder* dec = (wuffs_gif__decoder*)malloc(sizeof__wuffs_gif__decoder());
    if (!dec) {
        r.error = "out of memory";
        return r;
    }
    wuffs_base__status st = wuffs_gif__decoder__initialize(dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
                                                           WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
    // NULL before the first jump to done, so an early exit frees nothing that was never allocated.
    uint8_t* mem = NULL;
    uint8_t* work = NULL;
    if (!wuffs_base__status__is_ok(&st)) {
        r.error = st.repr;
        goto done;
    }
    // The whole input is given as closed, so running short of bytes is reported as an error, not
    // as a wait for more.
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
    wuffs_base__image_config ic;
    st = wuffs_gif__decoder__decode_image_config(dec, &ic, &src);
    if (!wuffs_base__status__is_ok(&st)) {
        r.error = st.repr;
        goto done;
    }
    r.width = (int)wuffs_base__pixel_config__width(&ic.pixcfg);
    r.height = (int)wuffs_base__pixel_config__height(&ic.pixcfg);
    // An indexed format is asked for, so that the buffer holds a 1024-byte palette and then one
    // byte a pixel.
    wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, (uint32_t)r.width, (uint32_t)r.height);
    // The palette (1024 bytes) comes first, then one index a pixel.
    const size_t n = 1024 + (size_t)r.width * (size_t)r.height;
    mem = (uint8_t*)malloc(n);
    if (!mem) {
        r.error = "out of memory";
        goto done;
    }
    wuffs_base__pixel_buffer pb;
    st = wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg, wuffs_base__make_slice_u8(mem, n));
    if (!wuffs_base__status__is_ok(&st)) {
        r.error = st.repr;
        goto done;
    }
    const uint64_t wlen = wuffs_gif__decoder__workbuf_len(dec).max_incl;
    // A decoder needing no work buffer still gets one byte, so that a zero-length malloc returning
    // NULL is not taken as out of memory.
    work = (uint8_t*)malloc(wlen ? (size_t)wlen : 1);
    if (!work) {
        r.error = "out of memory";
        goto done;
    }
    for (;;) {
        wuffs_base__frame_config fc;
        st = wuffs_gif__decoder__decode_frame_config(dec, &fc, &src);
        // The end-of-data note is the normal end: error stays NULL.
        if (st.repr == wuffs_base__note__end_of_data) break;
        if (!wuffs_base__status__is_ok(&st)) {
            r.error = st.repr;
            break;
        }
        st = wuffs_gif__decoder__decode_frame(dec, &pb, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                              wuffs_base__make_slice_u8(work, (size_t)wlen), NULL);
        if (!wuffs_base__status__is_ok(&st)) {
            r.error = st.repr;
            break;
        }
        if (fn) {
            const wuffs_base__rect_ie_u32 b = wuffs_base__frame_config__bounds(&fc);
            // The canvas passed starts past the palette; r.frames is read before it is
            // incremented, so the index counts from 0.
            fn(ctx, r.frames, mem + 1024, r.width, r.height, (int)b.min_incl_x, (int)b.min_incl_y, (int)b.max_excl_x,
               (int)b.max_excl_y);
        }
        ++r.frames;
    }
// Every exit, failed or not, comes here; the three blocks are freed in one place.
done:
    free(work);
    free(mem);
    free(dec);
    return r;
}
