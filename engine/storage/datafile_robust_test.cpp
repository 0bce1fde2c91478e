// Randomized robustness of the data file reader: files written by the code,
// then damaged by flipped bytes or cut at random places, must open or be
// refused with an engine error; what opens must verify or raise, give up
// every record slot, and a repair that mends everything must leave a file
// that opens and verifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {
namespace {

std::vector<TFieldDescriptor> MixedFields() {
  struct {
    const char* Name;
    uint8_t Type, SubType;
    uint16_t Size;
  } defs[] = {{"name", fldSTRING, fldstCHAR, 20},
              {"eno", fldINTEGER, 0, 0},
              {"pay", fldBCD, 0, 2},
              {"born", fldDATE, 0, 0},
              {"rate", fldFLOAT, 0, 0},
              {"active", fldBOOLEAN, 0, 0},
              {"notes", fldBLOB, fldstMEMO, 0},
              {"stamp", fldTIMESTAMP, 0, 0}};
  std::vector<TFieldDescriptor> fields;
  uint16_t number = 1;
  for (const auto& d : defs) {
    TFieldDescriptor f;
    f.FieldNo = number++;
    f.Name = d.Name;
    f.FieldType = d.Type;
    f.SubType = d.SubType;
    f.Size = d.Size;
    fields.push_back(f);
  }
  AssignFieldOffsets(fields);
  return fields;
}

class DataFileRobust : public TableFilesTest {
 protected:
  // Writes "t.dat" with `count` records (every third one deleted again, so
  // that the free chain is in use) and answers the file's bytes.
  std::vector<uint8_t> CreateTable(int count) {
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    file.CreateFile();
    file.SetTableInfo(0, 1, 0, 0, 512, 4096, "staff", false, MD5OfString(""));
    file.SetFieldDescriptors(MixedFields());
    for (int i = 0; i < count; ++i) {
      TRecord* r = nullptr;
      EXPECT_TRUE(file.AllocRecord(nullptr, r));
      PutStringValue(file.Fields()[0], r->Data(), r->Size(), "clerk " + std::to_string(i));
      uint8_t v[8];
      PutLE32(v, static_cast<uint32_t>(i));
      PutRawValue(file.Fields()[1], r->Data(), r->Size(), v);
      r->SetRecordID(file.NewRecordID());
      r->SetRecordHash(CalcRecordHash(r->Data(), r->Size(), file.Fields()));
      file.IncRecordCount();
      if (i % 3 == 2) {
        file.FreeRecord(*r);
        file.DecRecordCount();
      }
      file.ReleaseBuffer(r);
    }
    file.FlushBuffers(false);
    file.WriteFieldDescriptors();
    file.WriteHeader(true);
    file.Close();
    return ReadAll("t.dat");
  }

  // Reads every slot and walks the free chain; engine errors are allowed.
  static void ReadEverything(TDataFile& file) {
    try {
      file.Verify();
    } catch (const ETOLVANEngineError&) {
    }
    const uint32_t slots = file.GetNextPhysicalRecord();
    for (uint32_t n = 1; n < slots && n < 200; ++n) {
      try {
        TBuffer* b = nullptr;
        if (!file.GetBuffer(nullptr, 0, n, true, TBufferedFile::kForward, b)) continue;
        auto& record = static_cast<TRecord&>(*b);
        (void)record.GetStatus();
        (void)record.GetRecordID();
        (void)record.GetFreeLink();
        for (const auto& f : file.Fields())
          if (!IsFieldNull(f, record.Data(), record.Size()))
            (void)FieldValue(f, record.Data(), record.Size());
        (void)CalcRecordHash(record.Data(), record.Size(), file.Fields());
        file.ReleaseBuffer(b);
      } catch (const ETOLVANEngineError&) {
      }
    }
    try {
      TRecord* r = nullptr;
      if (file.AllocRecord(nullptr, r)) file.ReleaseBuffer(r);
    } catch (const ETOLVANEngineError&) {
    }
  }

  // Opens the damaged file every way the engine does; answers nothing, fails
  // only on a crash (sanitizers) or a non-engine exception.
  void Exercise(const std::vector<uint8_t>& bytes) {
    WriteAll("t.dat", bytes);
    for (bool checkLayout : {true, false}) {
      TDataFile file(Engine.Files(), nullptr, Context);
      file.SetFileName(Path("t.dat"));
      try {
        file.OpenFile(checkLayout);
      } catch (const ETOLVANEngineError&) {
        continue;
      }
      ReadEverything(file);
      file.Close();
    }
    // Repair as the table repair does it, then write what it mended.
    Log.clear();
    {
      TDataFile file(Engine.Files(), nullptr, Context);
      file.SetFileName(Path("t.dat"));
      try {
        file.OpenFile(false);
        file.Repair(false);
        file.WriteHeader(false);
        file.WriteFieldDescriptors();
        file.Close();
      } catch (const ETOLVANEngineError&) {
        return;
      }
    }
    const bool allMended = std::none_of(Log.begin(), Log.end(), [](const std::string& line) {
      return line.find("cannot be fixed") != std::string::npos;
    });
    if (!allMended) return;
    TDataFile file(Engine.Files(), nullptr, Context);
    file.SetFileName(Path("t.dat"));
    EXPECT_EQ(ErrorCodeOf([&] {
                file.Open();
                file.Verify();
              }),
              0)
        << ::testing::PrintToString(Log);
  }
};

TEST_F(DataFileRobust, FlippedBytesOpenVerifyAndRepairSoundly) {
  const std::vector<uint8_t> good = CreateTable(12);
  const size_t descriptors = TableHeaderSize + FieldDescriptorSize * MixedFields().size();
  std::mt19937 random(5150);
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bytes = good;
    // Aim most damage at the header and descriptors, where the layout lives.
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < flips; ++i) {
      const size_t limit = random() % 4 ? descriptors : bytes.size();
      const size_t at = random() % limit;
      bytes[at] =
          random() % 2 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(bytes[at] ^ 0x80);
    }
    Exercise(bytes);
  }
}

TEST_F(DataFileRobust, CutFilesOpenOrAreRefused) {
  const std::vector<uint8_t> good = CreateTable(6);
  std::mt19937 random(8);
  for (int round = 0; round < 40; ++round) {
    const size_t cut = random() % good.size();
    Exercise(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
  }
  Exercise({});
}

}  // namespace
}  // namespace tolvan
