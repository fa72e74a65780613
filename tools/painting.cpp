// Painting and picking through the Cairo host.
#include "painting.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

#include <cstdio>
#include <memory>

#include <cstdlib>

#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
#include "dl/cairo/picture.h"
#include "dl/group.h"
#include "dl/multithread.h"
#include "progress.h"
#include "tool_support.h"

namespace dltool {

namespace {

constexpr DL::OL_RGB32 kBackground = DL::OL_RGB32::from_rgb(250, 250, 245);

// The union of the bounds of what the list holds; the list's world box when it holds nothing.
DL::Bounds extents_of(const DL::DisplayList& list) {
    DL::Bounds extents = DL::Bounds::empty();
    if (list.root_group()) {
        list.root_group()->add_bounds(extents);
    }
    return extents.is_empty() ? list.world_bounds() : extents;
}

// Draws the whole view, with a pool of `workers` threads when asked.
void draw_view(DL::DisplayList& list, int workers) {
    std::unique_ptr<DL::DisplayListMultithread> pool;
    if (workers > 0) {
        pool.reset(new DL::DisplayListMultithread(workers));
    }
    if (pool && pool->thread_count() > 0) {
        pool->set_display_list(&list);
        list.set_multithread(pool.get());
    }
    list.draw();
    if (list.multithread()) {
        pool->WaitForAllThreads();
        list.set_multithread(nullptr);
    }
}

}  // namespace

bool parse_view(const Arguments& arguments, std::size_t box_at, ViewRequest& request) {
    request.has_box = arguments.count() >= box_at + 4;
    request.has_size = arguments.option("--size") != nullptr;
    return (!request.has_box || arguments.box(box_at, request.box)) &&
           arguments.picture_size("--size", request.size);
}

PictureSize show_view(DL::DisplayList& list, const ViewRequest& request) {
    const DL::Bounds world = request.has_box ? request.box : extents_of(list);
    PictureSize size = request.size;
    if (!request.has_size) {
        const DL::cairo::PictureSize fitted =
            DL::cairo::picture_size_for(world, kDefaultPictureSide);
        size = {fitted.width, fitted.height};
    }
    DL::cairo::show_world(list, world, size.width, size.height);
    return size;
}

void release_painting_at_exit() {
    std::atexit(&DL::cairo::release_static_data);
}

bool check_picture_name(const Arguments& arguments, const std::string& path) {
    DL::cairo::PictureFormat format;
    return DL::cairo::picture_format_of(path, format) ||
           arguments.fail(path + ": the name ends in none of .png, .svg and .pdf");
}

bool paint_picture(const Arguments& arguments, DL::DisplayList& list, PictureSize size,
                   const std::string& path, const PaintOptions& options) {
    const auto start = Clock::now();
    DL::cairo::CairoDevice device(path, size.width, size.height, kBackground);
    if (!device.ok()) {
        return arguments.fail(device.error());
    }
    device.set_exact(options.exact);
    // The list draws through the picture's device and fonts while it paints, and through its
    // own afterwards.
    DL::cairo::CairoText fonts(&device);
    const DL::OL_Ref<DL::OL_Draw_Context> own(list.draw_context());
    const DL::OL_Ref<DL::OL_Text_Context> own_text(list.text_context());
    list.set_draw_context(device.context());
    list.set_text_context(fonts.context());
#if defined(DLTOOL_HAVE_DXF)
    prepare_view(list);  // line weights for the view painted
#endif
    {
        // Counted as the drawing goes: a count of what the view holds would walk it once more.
        const Progress progress("Painting " + path, "shapes",
                                [&] { return device.actions_painted(); });
        draw_view(list, options.workers);
    }
    list.set_draw_context(own.get());
    list.set_text_context(own_text.get());
    if (!device.finish()) {
        return arguments.fail(device.error());
    }
    const DL::Bounds& world = list.world_bounds();
    std::printf("Painted (%d, %d)-(%d, %d) into %s (%d x %d) in %.1f ms\n", world.min.x,
                world.min.y, world.max.x, world.max.y, path.c_str(), size.width, size.height,
                milliseconds_since(start));
    return true;
}

}  // namespace dltool
