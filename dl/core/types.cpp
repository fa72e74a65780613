// Exported data of the value types.
#include "dl/types.h"

namespace DL {

template <>
std::int32_t PointTemplate<std::int32_t>::scalarMaximum = INT32_MAX;
template <>
std::int32_t PointTemplate<std::int32_t>::scalarMinimum = INT32_MIN;

Extra_Drawable_Info::~Extra_Drawable_Info() = default;

}  // namespace DL
