// The host object that serves text: fonts, metrics and glyph outlines.
#pragma once

#include "dl/export.h"
#include "dl/host_object.h"

namespace DL {

// A counted text service that a display list holds for its text drawables. Devices derive
// their own text contexts from it.
class DL_EXPORT OL_Text_Context : public OL_Counted {
public:
    OL_Text_Context() = default;

protected:
    ~OL_Text_Context() override;
};

}  // namespace DL
