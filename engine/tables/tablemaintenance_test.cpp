/*
 * Runs table maintenance on a small real table and checks both the open objects and the bytes on
 * disk. The fixture creates the table with one secondary index and five flushed records, and each
 * test starts from that state. The tests flush before they look at files, since changes may still
 * sit in buffers until then.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/errorcodes.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class TableMaintenanceTest : public TablesTest {
 protected:
  TableMaintenanceTest() {
    Db = &OpenDatabase(*Session);
    TTableDefinition definition = SmallDefinition();
    definition.IndexCount = 1;
    // Slot 0 belongs to the primary index, so the first secondary index is slot 1, here over field
    // 2.
    definition.Indexes[1].Name = "bynum";
    definition.Indexes[1].FieldNumbers[0] = 2;
    Create(*Db, "emp", definition);
    Table = &Db->OpenTable("emp", "", true, false, false, false, false, true);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(AppendRecord(*Table, i));
    Table->FlushBuffers(false, false, false, false, false);
  }

  TDataDirectory* Db = nullptr;
  TDataTable* Table = nullptr;
};

TEST_F(TableMaintenanceTest, EmptiedTableKeepsItsDefinition) {
  Table->EmptyFiles();
  Table->FlushBuffers(true, true, false, true, true);
  EXPECT_EQ(Table->DataFile().BufferCount(), 0u);
  // With no records left, the file must end exactly where record data would begin.
  EXPECT_EQ(Table->DataFile().GetRecordCount(), 0u);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(Path("emp.dat"))),
            Table->DataFile().GetDataOffset());
  Db->CloseTable(*Table, false, false, false, false);
  // Opening the table again shows that the index definition survived in the files, not just in
  // memory.
  TDataTable& again = Db->OpenTable("emp", "", false, false, false, false, false, true);
  EXPECT_EQ(again.DataFile().GetRecordCount(), 0u);
  EXPECT_EQ(again.IndexFile()->GetIndexDescriptor(1).Name, "bynum");
  EXPECT_TRUE(again.RepairFiles(true).Data);
}

TEST_F(TableMaintenanceTest, IndexBackupComesBackWhole) {
  TPage* page = nullptr;
  // The index gets a root page of its own, so that emptying it and restoring it make a visible
  // difference.
  ASSERT_TRUE(Table->IndexFile()->AllocPage(nullptr, 1, page));
  Table->IndexFile()->SetRootPage(1, page->BlockNumber());
  Table->IndexFile()->ReleaseBuffer(page);
  Table->FlushBuffers(false, false, false, false, true);
  const auto saved = ReadFileBytes(Path("emp.idx"));

  Table->BackupIndexFile(*Db);
  EXPECT_EQ(ReadFileBytes(Path("emp.ibk")), saved);
  Table->EmptyIndexFile();
  Table->FlushBuffers(false, false, false, false, true);
  EXPECT_EQ(Table->IndexFile()->GetRootPage(1), 0u);
  // Proves the index file really changed; otherwise the comparison after the restore could pass
  // without any copying.
  EXPECT_NE(ReadFileBytes(Path("emp.idx")), saved);

  // Copies the backup back and then deletes it. The nonzero root page afterwards shows that the
  // descriptors were read again.
  Table->RestoreIndexBackup(*Db, false, true);
  EXPECT_EQ(ReadFileBytes(Path("emp.idx")), saved);
  EXPECT_NE(Table->IndexFile()->GetRootPage(1), 0u);
  EXPECT_FALSE(fs::exists(Path("emp.ibk")));
  Table->VerifyHeaders();
}

TEST_F(TableMaintenanceTest, NewSettingsReachTheHeader) {
  // The session must know the password before the table can take it: "nope" was never added, and
  // the last call raises an error.
  Session->AddPassword("secret");
  Table->SetTableInfo(0, 3, 4, 77, 1024, 4096, "staff", "secret", true);
  Table->FlushBuffers(false, true, false, false, false);
  EXPECT_EQ(Table->DataFile().GetDescription(), "staff");
  EXPECT_TRUE(Table->DataFile().IsEncrypted());
  EXPECT_EQ(Table->Password().Text(), "secret");
  EXPECT_EQ(ErrorCodeOf([&] { Table->SetTableInfo(0, 3, 4, 77, 1024, 4096, "x", "nope", true); }),
            TOLVAN_NOTSUFFTABLERIGHTS);
}

}  // namespace
}  // namespace tolvan
