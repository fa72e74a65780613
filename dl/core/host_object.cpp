#include "dl/host_object.h"

namespace DL {

OL_Counted::~OL_Counted() = default;

}  // namespace DL
