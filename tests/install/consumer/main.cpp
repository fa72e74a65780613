// A client of the installed library: makes a list and converts a point.
#include <cstdio>

#include <dl/display_list.h>

int main() {
    DL::DisplayList list({.world_bounds = {0, 0, 1000, 1000}, .screen_bounds = {0, 0, 100, 100}});
    DL::OL_DCI_Point point;
    list.display_to_screen({500, 500}, point);
    std::printf("device point %d %d\n", point.x, point.y);
    return point.x == 50 && point.y == 50 ? 0 : 1;
}
