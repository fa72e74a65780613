// A client drawable class as a client would write it. Built twice by the tests: as it stands it
// compiles; with OVERRIDE_SERIALIZE_OUT it overrides the public stream operation, which the
// chain writer never calls for the drawables it writes, and the compiler must refuse it.
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/stream.h"

class Marker : public DL::Drawable {
public:
    Marker() : DL::Drawable(DL::OL_RGB32{0}) {}

    static inline int _drawable_type_dummy;

    void draw_unclipped(DL::DisplayList&) override {}
    void draw_clipped(DL::DisplayList&) override {}
    void add_bounds(DL::Bounds&) const override {}
    bool remove(DL::Search&) override { return false; }
    void* type() const override { return &_drawable_type_dummy; }
    DL::Drawable* clone() override { return new Marker; }

#if defined(OVERRIDE_SERIALIZE_OUT)
    void serialize_out(DL::KvFsStream*, DL::DisplayList&) override {}
#endif

protected:
    bool serialize_record_out(DL::KvFsStream*, DL::DisplayList&) override { return true; }
    bool serialize_record_in(DL::KvFsStream*, DL::DisplayList&) override { return true; }
};

int main() {
    Marker marker;
    return marker.next == nullptr ? 0 : 1;
}
