// Request items that tests and fuzz targets build alike: a table definition
// as CREATETABLE carries it, and the login block. Header-only, without
// GoogleTest, so that the fuzz targets use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/dataengine.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/requestframe.h"
#include "engine/tables/tabledefinition.h"

namespace tolvan {

// The items of CREATETABLE after the cursor handle; without `stopWords`
// the engine's own.
inline void WriteCreateTable(TFrameWriter& w, const std::string& name,
                             const TTableDefinition& definition, bool replace,
                             const std::vector<std::string>* stopWords = nullptr) {
  w.WriteText(name);
  w.WriteByte(0);
  w.WriteU32(definition.LocaleID);
  w.WriteU16(definition.UserMajorVersion);
  w.WriteU16(definition.UserMinorVersion);
  w.WriteByte(definition.Encrypted ? 1 : 0);
  w.WriteText(definition.Password);
  w.WriteText(definition.Description);
  w.WriteU32(definition.IndexPageSize);
  w.WriteU32(definition.BlobBlockSize);
  w.WriteU32(static_cast<uint32_t>(definition.LastAutoInc));
  if (stopWords) {
    w.WriteU32(static_cast<uint32_t>(stopWords->size()));
    for (const std::string& word : *stopWords) w.WriteText(word);
  } else {
    w.WriteU32(0xFFFFFFFF);  // the engine's stop words
  }
  w.WriteText({});
  w.WriteText({});
  w.WriteByte(replace ? 1 : 0);
  w.WriteU16(static_cast<uint16_t>(definition.Fields.size()));
  std::vector<uint8_t> bytes(FieldDescriptorSize);
  for (const auto& field : definition.Fields) {
    std::fill(bytes.begin(), bytes.end(), 0);
    EncodeFieldDescriptor(field, bytes.data());
    w.WriteItem(bytes.data(), bytes.size());
  }
  w.WriteByte(definition.IndexCount);
  bytes.assign(IndexDescriptorSize, 0);
  auto index = [&](const TIndexDescriptor& d) {
    std::fill(bytes.begin(), bytes.end(), 0);
    EncodeIndexDescriptor(d, bytes.data());
    w.WriteItem(bytes.data(), bytes.size());
  };
  for (uint8_t slot = 0; slot <= definition.IndexCount; ++slot) index(definition.Indexes[slot]);
  index(definition.Indexes[31]);
}

// The login block: user and password, each with its length byte, padded
// to whole cipher blocks and enciphered with `cipher`.
inline std::vector<uint8_t> MakeLoginBlock(const TDataEngine& engine, TCryptoContext& cipher,
                                           const std::string& user, const std::string& password) {
  std::vector<uint8_t> block;
  block.push_back(static_cast<uint8_t>(user.size()));
  block.insert(block.end(), user.begin(), user.end());
  block.push_back(static_cast<uint8_t>(password.size()));
  block.insert(block.end(), password.begin(), password.end());
  block.resize((block.size() + 7) / 8 * 8);
  engine.EncryptBuffer(cipher, block.data(), block.size());
  return block;
}

}  // namespace tolvan
