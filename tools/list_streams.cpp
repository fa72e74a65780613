// The stream callbacks of the tool's commands.
#include "list_streams.h"

#include "dl/text.h"

namespace dltool {

DL::StreamCallbacks text_callbacks() {
    DL::StreamCallbacks callbacks;
    callbacks.factory = &DL::Text::make_for_stream;
    callbacks.drawable_read = &DL::Text::read_with_rendition;
    return callbacks;
}

}  // namespace dltool
