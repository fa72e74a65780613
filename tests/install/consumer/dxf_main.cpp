// A client of the installed DXF importer: imports a drawing of one line.
#include <cstdio>

#include <dl/dxf/import.h>

int main() {
    const char* drawing =
        "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n0\nENDSEC\n0\nEOF\n";
    DL::dxf::Importer importer;
    DL::DisplayList list;
    const DL::dxf::ImportReport report = importer.import_text(drawing, list);
    std::printf("%ld drawn\n", report.entities_drawn);
    return report.ok ? 0 : 1;
}
