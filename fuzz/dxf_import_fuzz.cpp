// libFuzzer target for the DXF importer: any bytes are imported as DXF text. The import either
// gives a sound list, which is then written and read back through another importer's callbacks
// to the same bytes, or is refused with a message and leaves the list empty. Nothing may
// crash, hang, allocate beyond what the input could describe, or trip a sanitizer.
//
// Seeds are the drawings the importer's tests write:
//     mkdir corpus && DL_DXF_SEED_DIR=corpus build/tests/dxf_tests
//     build-fuzz/fuzz/dxf_import_fuzz corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dl/display_list.h"
#include "dl/dxf/import.h"
#include "dl/group.h"
#include "dl/list_io.h"
#include "dl/tree_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DL::dxf::Importer importer;
    DL::DisplayList list;
    const DL::dxf::ImportReport report = importer.import_text(text, list);
    if (!report.ok) {
        if (report.error.empty() || list.root_group()->first_drawable()) {
            std::abort();  // a refusal names its reason and adds nothing
        }
        return 0;
    }
    long reported = 0;
    for (const auto& [kind, count] : report.not_drawn) {
        reported += count;
    }
    if (report.entities_drawn + reported != report.entities_read || !DL::check_tree(list).empty()) {
        std::abort();
    }
    std::vector<unsigned char> bytes;
    if (!DL::write_list_to_memory(list, bytes,
                                  DL::dxf::StreamSession(importer.palette()).callbacks())) {
        std::abort();
    }
    DL::dxf::Importer other;
    DL::DisplayList copy;
    std::vector<unsigned char> again;
    if (!DL::read_list_from_memory(copy, bytes.data(), bytes.size(),
                                   DL::dxf::StreamSession(other.palette()).callbacks()) ||
        !DL::write_list_to_memory(copy, again,
                                  DL::dxf::StreamSession(other.palette()).callbacks()) ||
        again != bytes) {
        std::abort();
    }
    list.draw();
    return 0;
}
