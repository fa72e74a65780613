// PNG encoding for pictures sent away at once (a viewer's views): fast rather than small.
#pragma once

#include <vector>

namespace DL::cairo {

// Appends a PNG of the opaque image `pixels` (Cairo's ARGB32 rows, `stride` bytes apart) to
// `bytes`, without its alpha channel. Compresses at zlib's fastest level with the "sub"
// filter, which on drawings is about four times faster than Cairo's own PNG writer and no
// larger. False, `bytes` as it was, when the encoding fails (memory).
bool encode_opaque_png(const unsigned char* pixels, int width, int height, int stride,
                       std::vector<unsigned char>& bytes);

}  // namespace DL::cairo
