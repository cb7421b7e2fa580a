// What the page and the plug-in host may hand the configurator: the nesting of a page message
// and the size of a saved state chunk.
#pragma once

#include <cstddef>

namespace orvel6::limits {

// The page's own messages nest five deep at most (envelope, arguments, gesture, file list,
// file); anything deeper is refused before it is read.
inline constexpr int maxPageMessageDepth = 32;

// A saved state is a few kilobytes: the settings of the page and one deflated preset.
inline constexpr size_t maxStateChunkBytes = size_t(4) << 20;

}  // namespace orvel6::limits
