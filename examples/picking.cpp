// What is under the cursor: pick answers the drawable drawn last near a device point, pick_box
// every drawable that shows in a device box. The list draws for selection through a device of
// the pick's own and keeps its own device.
#include <cstdio>

#include <dl/areas.h>
#include <dl/cairo/cairo_device.h>
#include <dl/cairo/pick.h>
#include <dl/display_list.h>
#include <dl/lines.h>

int main() {
    DL::cairo::CairoDevice screen(200, 100, DL::OL_RGB32::from_rgb(255, 255, 255));
    DL::DisplayList list({.world_bounds = {0, 0, 1990, 990},  // ten world units a pixel
                          .screen_bounds = {0, 0, 199, 99},
                          .draw_context = screen.context()});
    const DL::Point block[4] = {{100, 100}, {900, 100}, {100, 900}, {900, 900}};
    DL::Drawable* house = new DL::Polytriangle(DL::OL_RGB32::from_rgb(200, 180, 150), 4, block);
    list.add(house, {100, 100, 900, 900});
    const DL::Point street[2] = {{0, 500}, {1990, 500}};
    DL::Drawable* road = new DL::Polyline(DL::OL_RGB32::from_rgb(90, 90, 90), 2, street);
    list.add(road, {0, 500, 1990, 500});
    list.draw();

    // Device pixels: (50, 50) is world (500, 500), where the road crosses the house; the road
    // was drawn last, so it is on top.
    const bool on_road = DL::cairo::pick(list, 50, 50) == road;
    const bool on_house = DL::cairo::pick(list, 30, 30) == house;
    // Three pixels off the road, a tolerance of 3 still reaches it.
    const bool near_road = DL::cairo::pick(list, 150, 53, 3) == road;
    const bool on_nothing = DL::cairo::pick(list, 150, 90) == nullptr;
    const std::vector<DL::Drawable*> in_box = DL::cairo::pick_box(list, {0, 0, 60, 60});
    std::printf("road %d, house %d, near the road %d, nothing %d, %zu in the box\n", on_road,
                on_house, near_road, on_nothing, in_box.size());
    return on_road && on_house && near_road && on_nothing && in_box.size() == 2 ? 0 : 1;
}
