// A client's test of the installed recording device: a dot drawn through a list is one call.
#include <cstdio>

#include <dl/display_list.h>
#include <dl/dot.h>
#include <dl/record/recording_device.h>

int main() {
    DL::record::RecordingDevice device;
    DL::DisplayList list({.draw_context = device.context()});
    list.add(new DL::Dot(DL::OL_RGB32::from_rgb(255, 0, 0), {5, 6}), {5, 6, 5, 6});
    list.draw();
    if (device.call_count() != 1) {
        return 1;
    }
    std::printf("recorded %s\n", DL::record::to_string(device.calls().front()).c_str());
    return 0;
}
