// A client of the installed library: makes a list, converts a point and says which version of
// the headers it was built with.
#include <cstdio>

#include <dl/display_list.h>
#include <dl/version.h>

int main() {
    DL::DisplayList list({.world_bounds = {0, 0, 1000, 1000}, .screen_bounds = {0, 0, 100, 100}});
    DL::OL_DCI_Point point;
    list.display_to_screen({500, 500}, point);
    std::printf("device point %d %d, version %s (%d.%d.%d)\n", point.x, point.y, DL_VERSION,
                DL_VERSION_MAJOR, DL_VERSION_MINOR, DL_VERSION_PATCH);
    return point.x == 50 && point.y == 50 ? 0 : 1;
}
