// Raster images of a drawing: the PNG files beside it, read into host images.
#pragma once

#include <string>

namespace DL {
class OL_Image;
}

namespace DL::dxf {

// The image of the PNG file at `path`, with one reference for the caller; null, with the
// reason in `why`, when it cannot be read (or PNG files are not read in this build).
OL_Image* read_png(const std::string& path, std::string& why);

}  // namespace DL::dxf
