// Reading DXF text into the importer's model through dxflib.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "model_p.h"

namespace DL::dxf {

struct ReadFailure {
    std::string message;
    long line = 0;  // 1 for the first line of the file
};

// Reads a whole drawing. Entities that dxflib reads but the model does not draw are kept with
// their reason; entities that dxflib passes over are counted in `unread` by kind. False, with
// the line where reading stopped, for text that is not a sound DXF drawing: a group code that
// is no number, a value missing or longer than a DXF line, a count that the rest of the file
// cannot hold, binary DXF, or an end before the EOF marker.
bool read_model(std::string_view text, Model& model, std::map<std::string, long>& unread,
                ReadFailure& failure);

}  // namespace DL::dxf
