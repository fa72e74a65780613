// Symbol visibility for the display list library. The library is built with hidden
// visibility; everything a client may call or read is marked DL_EXPORT.
#pragma once

#if defined(DL_STATIC)
#define DL_EXPORT
#else
#define DL_EXPORT __attribute__((visibility("default")))
#endif
