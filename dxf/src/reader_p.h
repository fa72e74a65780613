// Reading a DXF file into the importer's model: the pairs split into records, the records
// walked by section and handed to the model builder.
#pragma once

#include <string_view>

#include "model_p.h"
#include "pairs_p.h"

namespace DL::dxf {

// Reads a whole drawing. Every entity of the file reaches the model, drawn or with the reason
// it cannot be. False, with the line (or, in binary DXF, the byte) where reading stopped, for
// bytes that are not a sound DXF drawing: a group code that is no number, a value missing,
// not of its code's type or longer than a DXF line, a count that the rest of its entity
// cannot hold, text in UTF-16, or an end before the EOF marker.
bool read_model(std::string_view file, Model& model, ReadFailure& failure);

}  // namespace DL::dxf
