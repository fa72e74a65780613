// What a list's tree holds and what a drawing sent to the recording device, printed for people.
#pragma once

#include "dl/display_list.h"
#include "dl/record/recording_device.h"

namespace dltool {

// Groups by class, drawables by class, depth, the fullest group and whether the tree's rules
// hold.
void print_stats(const DL::DisplayList& list);

// The calls the device recorded, counted by action.
void print_calls_by_action(const DL::record::RecordingDevice& device);

}  // namespace dltool
