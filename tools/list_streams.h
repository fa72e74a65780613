// How the tool's commands read list files: the callbacks for the drawables the library makes
// on the client's behalf.
#pragma once

#include "dl/list_io.h"

namespace dltool {

// Texts are made by the reader through these.
DL::StreamCallbacks text_callbacks();

}  // namespace dltool
