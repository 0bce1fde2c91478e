// The request items of a remote SQL statement that more than the statement
// handle writes: the parameter values of an execution.
#pragma once

#include <cstddef>
#include <string>

#include "engine/storage/requestframe.h"

namespace tolvan {

struct TEngineParams;

// Writes the first `count` parameters of `params` (engine form,
// engine/datasets/tolvanparams.h) as an execute request carries them:
//
// | Item            | Width        | Content                                     |
// |-----------------|--------------|---------------------------------------------|
// | 1               | u16          | count                                       |
// | 2 .. count+1    | 768 each     | the parameters' descriptors                 |
// | per parameter   | size + 1     | its slot: presence byte and value           |
// | after a BLOB's  | length       | the BLOB's bytes (empty for NULL)           |
//
// A BLOB's slot is 9 bytes (presence, u32 length, u32 index of its copy); the
// server keeps its own copy of the bytes and sets the index itself. A form
// whose slots or copies do not match its descriptors is refused with 11950
// before anything is written.
void WriteStatementParams(TFrameWriter& items, const TEngineParams& params, size_t count,
                          const std::string& location);

}  // namespace tolvan
