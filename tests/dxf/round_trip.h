// Imported lists written and read back through another importer's palette, as a saved file is
// reopened by another program.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "dl/display_list.h"
#include "dl/dxf/import.h"
#include "dl/list_io.h"

namespace DL::testing {

// Reads `bytes` (a list written with an importer's session) into `copy` through `other`'s
// palette and expects it to write the same bytes again.
inline void expect_reads_back(const std::vector<unsigned char>& bytes, dxf::Importer& other,
                              DisplayList& copy) {
    ASSERT_TRUE(read_list_from_memory(copy, bytes.data(), bytes.size(),
                                      dxf::StreamSession(other.palette()).callbacks()));
    std::vector<unsigned char> again;
    ASSERT_TRUE(write_list_to_memory(copy, again, dxf::StreamSession(other.palette()).callbacks()));
    EXPECT_EQ(again, bytes);
}

}  // namespace DL::testing
