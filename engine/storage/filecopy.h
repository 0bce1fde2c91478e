// Copies of whole files and of file sections, optionally zlib-compressed:
// table maintenance copies table files, a backup appends each table file as
// a section of one backup file, a restore reads or skips those sections.
//
// Compressed copy layout (integers little-endian):
//
//   offset  size  content
//   0       16    compression tag: the MD5 digest of "TOLVAN_COMP"
//   16      1     compression level, 1 to 9 (0: the rest is plain bytes)
//   17      ...   chunks, one after the other:
//                   0  4  uint32 N, length of the compressed data, > 0
//                   4  N  one complete zlib stream of one source read of at
//                         most 65536 bytes (every chunk but a file's last
//                         holds exactly 65536 source bytes)
//
// There is no end marker: a whole file ends at the end of the file, a
// section when its uncompressed size (kept by the caller) has been produced.
// A plain copy (level 0) has no header: the source bytes as they are. A
// reader tells the two apart by the first 16 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/basefile.h"
#include "engine/storage/openfiles.h"

namespace tolvan {

// Progress: (file name, percent 0..100).
using TCopyProgress = std::function<void(const std::string& fileName, int percent)>;

class TDataEngine;

// The buffer codec of a copy. Compress raises 15001; Decompress raises
// 15002, also for a result larger than `maxOutput` (when not 0).
struct TCopyCodec {
  std::function<std::vector<uint8_t>(const uint8_t*, size_t, int)> Compress;
  std::function<std::vector<uint8_t>(const uint8_t*, size_t, size_t)> Decompress;

  // The engine's CompressBuffer and DecompressBuffer, so that compression
  // hooks installed on the engine apply. The engine must outlive the codec.
  static TCopyCodec OfEngine(const TDataEngine& engine);
  // The built-in zlib codec, without hooks.
  static TCopyCodec BuiltIn();
};

// What a copy works with: the open-file registry that creates and opens the
// named files, and the codec.
struct TFileCopyContext {
  TOpenFileRegistry& Files;
  TCopyCodec Codec;
};

// Each answers 0, or the negative engine code of a failed create or open
// (-11010 missing, -11013 in use); other failures raise engine errors:
// 9217 / 9218 for reads and writes, 15001 / 15002 for compression and for
// corrupt compressed data, 11014 for a base file missing or detached (the
// engine was deactivated). Each keeps its own share of every base file it
// uses and holds their access locks for the whole operation; it may be called
// inside access scopes (the lock order, basefile.h).

// Creates `destName` and copies the whole source into it, compressed when
// `level` > 0 (1..9). The destination's handle is closed afterwards through
// the registry.
int32_t CopyToNewFile(TFileCopyContext& context, std::shared_ptr<TBaseFile> source,
                      uint32_t sourceHandle, uint16_t progressStep, const TCopyProgress& progress,
                      int level, const std::string& destName, bool destInMemory);
// Opens `sourceName` exclusively and writes its uncompressed content into
// the destination from position 0 on (the destination is not truncated).
int32_t CopyFromFile(TFileCopyContext& context, std::shared_ptr<TBaseFile> dest,
                     uint32_t destHandle, uint16_t progressStep, const TCopyProgress& progress,
                     const std::string& sourceName, bool sourceInMemory);
// Appends the whole source, in the format of `level`, at the destination
// handle's position.
int32_t CopyToFile(TFileCopyContext& context, std::shared_ptr<TBaseFile> source,
                   uint32_t sourceHandle, std::shared_ptr<TBaseFile> dest, uint32_t destHandle,
                   int level, const TCopyProgress& progress, uint16_t progressStep);
// Reads the section of `size` uncompressed bytes that starts at the source
// handle's position and writes it into the destination from position 0 on.
// A section that ends before `size` bytes came is refused as corrupt.
int32_t CopyFromFilePart(TFileCopyContext& context, std::shared_ptr<TBaseFile> dest,
                         uint32_t destHandle, uint16_t progressStep, const TCopyProgress& progress,
                         int64_t size, std::shared_ptr<TBaseFile> source, uint32_t sourceHandle);
// Moves the handle past one section of `size` uncompressed bytes.
int32_t SkipFilePart(TFileCopyContext& context, std::shared_ptr<TBaseFile> file, uint32_t handle,
                     int64_t size);

}  // namespace tolvan
