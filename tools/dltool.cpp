// dltool: the display list's command-line tool. Each command lives in a source of its own;
// this file only names them.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "dl/version.h"
#include "painting.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace {

// Finds the command named by the first word and hands it the words that follow. main searches
// kCommands, builds an Arguments from the matching entry and returns the command's result as the
// exit status. print_usage walks the same table, so one entry makes a command both callable and
// listed. The synopsis appears in that listing and again when parse refuses a word count.
struct Command {
    const char* name;
    int (*run)(dltool::Arguments& arguments);
    const char* synopsis;  // its arguments
    const char* summary;   // what it does, in a line
};

// Entries are listed in the usage text in this order. Without DLTOOL_HAVE_DXF the last two do not
// exist, and "import" is reported as an unknown command.
const Command kCommands[] = {
    {"demo", &dltool::run_demo, "[DRAWABLES] [PNG]",
     "build a sample drawing and show what the list does with it; paint it into PNG"},
    {"make", &dltool::run_make, "FILE [DRAWABLES]",
     "write a sample drawing of DRAWABLES (200000) drawables to FILE"},
    {"render", &dltool::run_render,
     "FILE OUT [x0 y0 x1 y1] [--size WxH] [--workers N] [--bands N] [--exact]",
     "paint FILE, a list file or a .dxf drawing (what it holds, or the box given: world units, "
     "drawing units for a .dxf) into OUT, a .png, .svg or .pdf"},
    {"pick", &dltool::run_pick, "FILE X Y [x0 y0 x1 y1] [--size WxH] [--tolerance N]",
     "the drawable under pixel (X, Y) of the picture render paints with the same words"},
    {"stats", &dltool::run_stats, "FILE", "the shape of the tree in FILE"},
    {"dump", &dltool::run_dump, "FILE", "the tree in FILE, one line per group and drawable"},
    {"trace", &dltool::run_trace, "FILE [x0 y0 x1 y1]",
     "every device call that drawing FILE (or a world box of it) makes"},
    {"view", &dltool::run_view, "FILE [--port N]",
     "show FILE (a list or a .dxf drawing) in a browser at http://127.0.0.1:N/ (8080)"},
#if defined(DLTOOL_HAVE_DXF)
    {"import", &dltool::run_import, "FILE.dxf OUT.dl", "import a DXF drawing into a list file"},
    {"demo-cad", &dltool::run_cad_demo, "[DIR] [OUT]",
     "every DXF part under DIR in one list beside the sample town, painted into OUT"},
#endif
};

void print_usage(std::FILE* out) {
    std::fprintf(out, "usage: dltool COMMAND [ARGUMENTS]\n       dltool --version\ncommands:\n");
    for (const Command& command : kCommands) {
        std::fprintf(out, "  %s %s\n      %s\n", command.name, command.synopsis, command.summary);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Called before any word is looked at, so it comes ahead of every return below.
    dltool::release_painting_at_exit();
    const std::string name = argc > 1 ? argv[1] : "";
    if (name == "--help" || name == "-h" || name == "help") {
        print_usage(stdout);
        return dltool::kSuccess;
    }
    if (name == "--version") {
        std::printf("dltool %s\n", DL_VERSION);
        return dltool::kSuccess;
    }
    for (const Command& command : kCommands) {
        if (name == command.name) {
            // The words start past the program's name and the command: for "dltool pick f 3 4",
            // argc is 5 and the words are "f", "3" and "4". With argc 2 the range is empty.
            dltool::Arguments arguments(command.name, command.synopsis,
                                        std::vector<std::string>(argv + 2, argv + argc));
            return command.run(arguments);
        }
    }
    if (!name.empty()) {
        std::fprintf(stderr, "dltool: unknown command '%s'\n", name.c_str());
    }
    // Reached when no entry matched. Usage goes to stderr with an error status here, while asking
    // for help prints it on stdout and succeeds.
    print_usage(stderr);
    return dltool::kUsageError;
}
