// The viewer's tests paint texts (views, exports), so Cairo and fontconfig keep static data;
// it is freed once every test is done, so that the leak checker sees nothing left behind.
#include <gtest/gtest.h>

#include "dl/cairo/cairo_text.h"

namespace {

class PaintingRelease : public ::testing::Environment {
public:
    void TearDown() override { DL::cairo::release_static_data(); }
};

const ::testing::Environment* const kRelease =
    ::testing::AddGlobalTestEnvironment(new PaintingRelease);

}  // namespace
