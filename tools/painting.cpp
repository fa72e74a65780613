// Painting and picking through the Cairo host.
#include "painting.h"
#if defined(DLTOOL_HAVE_DXF)
#include "importer_hooks.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
#include "dl/cairo/picture.h"
#include "dl/group.h"
#include "dl/list_view.h"
#include "dl/multithread.h"
#include "framing.h"
#include "progress.h"
#include "tool_support.h"

namespace dltool {

namespace {

// Turns a request into a view on a list and paints that view into a picture file. parse_view reads
// the words, show_view sets the view and returns the size, and paint_picture expects both to be
// settled before it opens its device. While painting, the list borrows the picture's draw and text
// contexts and then gets its own back, so one list can be painted repeatedly.
constexpr DL::OL_RGB32 kBackground = DL::OL_RGB32::from_rgb(250, 250, 245);

// What the list draws, with the margin of a framed view; the list's world box when it holds
// nothing.
DL::Bounds extents_of(const DL::DisplayList& list) {
    const DL::Bounds extents = drawn_extents(list);
    return extents.is_regular() ? with_frame_margin(extents) : list.world_bounds();
}

// Draws the whole view, with a pool of `workers` threads when asked.
void draw_view(DL::DisplayList& list, int workers) {
    std::unique_ptr<DL::DisplayListMultithread> pool;
    if (workers > 0) {
        pool.reset(new DL::DisplayListMultithread(workers));
    }
    // With no workers asked for, or a pool that has no threads, the list draws on the calling
    // thread.
    if (pool && pool->thread_count() > 0) {
        pool->set_display_list(&list);
        list.set_multithread(pool.get());
    }
    list.draw();
    // The pool dies with this function, so its threads must finish and the list must let go of it
    // first, or the list would keep a dangling pointer.
    if (list.multithread()) {
        pool->WaitForAllThreads();
        list.set_multithread(nullptr);
    }
}

// How far beyond its rows a band looks for what to draw, in pixels: a drawable just outside
// them may reach into them with the width of its line or the anti-aliasing of its edge.
constexpr int kBandMargin = 16;

// The world box a band of the picture draws: its rows and the margin, across the picture.
DL::Bounds band_box(const DL::DisplayList& list, int width, int first_row, int rows) {
    return list.world_bounds_around(
        DL::BoundsTemplate<DL::Coord>(-kBandMargin, first_row - kBandMargin,
                                      width - 1 + kBandMargin, first_row + rows - 1 + kBandMargin));
}

// Whether the picture file is painted in bands: an image cut into more than one.
bool painted_in_bands(const std::string& path, const PaintOptions& options) {
    DL::cairo::PictureFormat format = DL::cairo::PictureFormat::png;
    return options.bands > 1 && DL::cairo::picture_format_of(path, format) &&
           format == DL::cairo::PictureFormat::png;
}

// The band's text context: one sharing the glyphs `fonts` keeps, or where it keeps none (the
// exact picture, every glyph loaded at every draw under the context's lock) one of the band's
// own, so that the bands load their glyphs side by side.
std::unique_ptr<DL::cairo::CairoText> fonts_of_band(DL::cairo::CairoDevice* band,
                                                    const DL::cairo::CairoText* fonts) {
    if (!fonts) {
        return nullptr;
    }
    const DL::cairo::TextSettings settings = fonts->settings();
    return settings.cache_glyphs ? std::make_unique<DL::cairo::CairoText>(band, *fonts)
                                 : std::make_unique<DL::cairo::CairoText>(band, settings);
}

}  // namespace

bool parse_view(const Arguments& arguments, std::size_t box_at, ViewRequest& request) {
    // With box_at = 2, six words or more mean a box was given, in words 2 to 5.
    request.has_box = arguments.count() >= box_at + 4;
    request.has_size = arguments.option("--size") != nullptr;
    return (!request.has_box || arguments.box(box_at, request.box)) &&
           arguments.picture_size("--size", request.size);
}

PictureSize show_view(DL::DisplayList& list, const ViewRequest& request) {
    // The box is settled before the size, because a picture without --size takes its proportions
    // from it.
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

DL::cairo::TextSettings text_settings_for(bool exact) {
    return exact ? DL::cairo::TextSettings::exact() : DL::cairo::TextSettings();
}

void draw_in_bands(const DL::DisplayList& list, DL::cairo::CairoDevice& device, int bands,
                   const DL::cairo::CairoText* fonts) {
    const int height = device.height();
    bands = std::clamp(bands, 1, height);
    std::vector<std::thread> threads;
    for (int band = 0; band < bands; ++band) {
        const int first_row = static_cast<int>(static_cast<long long>(height) * band / bands);
        const int rows =
            static_cast<int>(static_cast<long long>(height) * (band + 1) / bands) - first_row;
        threads.emplace_back([&list, &device, first_row, rows, fonts] {
            DL::cairo::CairoDevice rows_device(device, first_row, rows);
            const std::unique_ptr<DL::cairo::CairoText> band_fonts =
                fonts_of_band(&rows_device, fonts);
            DL::ListView view(list, rows_device.context(),
                              band_fonts ? band_fonts->context() : nullptr);
            view.draw(band_box(list, device.width(), first_row, rows));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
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
    const DL::cairo::TextSettings texts = text_settings_for(options.exact);
    DL::cairo::CairoText fonts(&device, texts);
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
        if (painted_in_bands(path, options)) {
            draw_in_bands(list, device, options.bands, &fonts);
        } else {
            draw_view(list, options.workers);
        }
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
