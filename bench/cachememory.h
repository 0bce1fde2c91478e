// The engine's caches given so many bytes each, as SQLite's cache_size gives
// its page cache a size in bytes. The byte limits govern: the buffer counts
// (by default at most 8192 record buffers per data file, whatever the bytes)
// are raised so that they never cap a cache first.
#pragma once

#include <cstdint>

#include "engine/storage/enginesettings.h"

namespace lumenbench {

inline void GiveCacheBytes(tolvan::TEngineSettings& settings, int32_t bytes) {
  settings.MaxTableDataBufferSize = bytes;
  settings.MaxTableIndexBufferSize = bytes;
  settings.MaxTableDataBufferCount = bytes;
  settings.MaxTableIndexBufferCount = bytes;
}

}  // namespace lumenbench
