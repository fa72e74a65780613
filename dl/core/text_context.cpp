#include "dl/text_context.h"

namespace DL {

OL_Text_Context::~OL_Text_Context() = default;

}  // namespace DL
