// Table maintenance requests over a socket: copies need the create right on
// their destination, text files stay inside the database's folder, stream
// images go out and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"
#include "server/testing/requestframes.h"

namespace tolvan {
namespace {

// Fixture for requests sent over a socket by a logged-in client. Open must run before Export or
// any use of C, because it fills both C and Cur. Cur starts at 0, the value Open treats as no
// cursor.
class TableRequestTest : public DataServerTest {
 protected:
  // Adds the rows before logging in and opening the cursor. ASSERT_NE returns from Open alone, so
  // after a failed open the test body still goes on, with Cur at 0.
  void Open(int rows) {
    AddRows(rows);
    C = Login();
    Cur = C->Cursor(C->OpenDatabase("Data"));
    ASSERT_NE(Cur, 0u);
  }
  // Sends an export of fields 1 and 2 of the open cursor to `file` and hands back the reply
  // unchecked, so one helper serves both refusals and successes. The items are positional: their
  // order and widths are the request's format.
  TDataReply Export(const std::string& file) {
    return C->Call(REQUEST_EXPORTTABLE, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      C->WritePrefix(w, Cur);
      w.WriteText(file);
      w.WriteByte(',');
      // The field count, which must equal the number of descriptors the loop below writes.
      w.WriteU16(2);
      std::vector<uint8_t> desc(FieldDescriptorSize);
      for (int32_t field : {1, 2}) {
        // One buffer serves both descriptors, so it is zeroed before each encoding; otherwise
        // bytes the encoder leaves alone would carry over from the previous field.
        std::fill(desc.begin(), desc.end(), 0);
        EncodeFieldDescriptor(Field(field), desc.data());
        w.WriteItem(desc.data(), desc.size());
      }
      w.WriteText("dd/mm/yyyy");
      w.WriteText("hh:mm");
      w.WriteByte('.');
      w.WriteByte(1);
      w.WriteByte(0);
    });
  }

  std::unique_ptr<TDataClient> C;
  uint32_t Cur = 0;
};

TEST_F(TableRequestTest, ACopyNeedsTheCreateRightWhereItIsMade) {
  const std::string other = Dir.File("other");
  std::filesystem::create_directories(other);
  bool failed = false;
  Server->Config().AddDatabase("Other", "", other, failed);
  // Bob gets every right on Other except bit 4, the create right this test is about, so a refusal
  // there cannot come from another missing right.
  Server->Config().AddDatabaseUser("Other", "bob", kAll & ~(1u << 4));
  Open(3);
  // Source cursor, table name and flags stay the same in each call; a different reply code can
  // therefore come only from the destination database.
  auto copy = [&](const char* database) {
    return C->Call(REQUEST_COPYTABLE, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      w.WriteText(database);
      w.WriteText("copy");
      w.WriteByte(1);
      w.WriteByte(0);
    });
  };
  EXPECT_EQ(copy("Other").Code, TOLVAN_REMOTENOTAUTH);
  // The refusal has to come before the copy is begun: no file may be left in the destination
  // folder.
  EXPECT_FALSE(std::filesystem::exists(other + "/copy.dat"));
  // The destination is looked up as a configured database name. A folder path is not one, even
  // when the folder exists.
  EXPECT_EQ(copy("/tmp").Code, TOLVAN_REMOTENODB);
  // The same request succeeds where the right is held, which shows that the refusals above were
  // not caused by a malformed frame.
  auto done = copy("Data");
  EXPECT_EQ(done.Code, 0) << done.Text(5);
  EXPECT_TRUE(std::filesystem::exists(DataFolder + "/copy.dat"));
}

TEST_F(TableRequestTest, ExportFilesStayInsideTheDatabaseFolder) {
  Open(3);
  // One name climbs out with "..", the other is absolute. The plain name below then goes through,
  // so the refusals depend on the path alone.
  EXPECT_EQ(Export("../out.txt").Code, TOLVAN_OSEACCES);
  EXPECT_EQ(Export("/tmp/out.txt").Code, TOLVAN_OSEACCES);
  auto done = Export("out.txt");
  ASSERT_EQ(done.Code, 0) << done.Text(5);
  EXPECT_TRUE(std::filesystem::exists(DataFolder + "/out.txt"));
}

// A table name is a name in the database's folder: one that leads out of
// it (an absolute path elsewhere, "..", a link) is refused before any file
// is touched, whatever the request, and never reaches a table of the
// database by its last part.
TEST_F(TableRequestTest, TableNamesLeadingOutOfTheDatabaseFolderAreRefused) {
  const std::string outside = Dir.File("outside");
  std::filesystem::create_directories(outside);
  // Makes "link/t" a relative name without ".." that still resolves outside the folder, so looking
  // at the text of a name is not enough to refuse it.
  std::filesystem::create_directory_symlink(outside, DataFolder + "/link");
  // A table file that is a link leads out as well.
  const std::string elsewhere = Dir.File("elsewhere.dat");
  std::ofstream(elsewhere) << "not a table";
  // The table name "ln" stands for the file ln.dat, so the link sits exactly where the server
  // would look for that table.
  std::filesystem::create_symlink(elsewhere, DataFolder + "/ln.dat");
  Open(0);
  const uint32_t database = C->OpenDatabase("Data");
  // The database has its own "t", the last part of the outside names used below. A server that
  // kept only the last part would find this table and succeed instead of refusing.
  ASSERT_EQ(C->CreateTable(C->CreateCursor(database), "t", SmallDefinition()).Code, 0);
  // Taken after all set-up, so a later difference can come only from the requests.
  const std::set<std::string> parentBefore = FolderEntries(Dir.Path().string());
  using TSend = std::function<TDataReply(const std::string&)>;
  // Builds a sender for requests that begin with a fresh cursor and a table name; `more` appends
  // the remaining items, if there are any. The sender outlives this call, so it captures `code`
  // and `more` by value.
  auto named = [&](uint16_t code, std::function<void(TFrameWriter&)> more = nullptr) {
    return TSend([this, database, code, more](const std::string& name) {
      return C->Call(code, [&](TFrameWriter& w) {
        w.WriteU32(C->CreateCursor(database));
        w.WriteText(name);
        if (more) more(w);
      });
    });
  };
  // The order matters: the end of the test picks "create" as requests[0] and "verify" as
  // requests[4].
  const std::pair<const char*, TSend> requests[] = {
      {"create", TSend([&](const std::string& name) {
         return C->CreateTable(C->CreateCursor(database), name, SmallDefinition(), true);
       })},
      {"drop", named(REQUEST_DELETETABLE)},
      {"rename", named(REQUEST_RENAMETABLE, [](TFrameWriter& w) { w.WriteText("moved"); })},
      {"rename to", TSend([&](const std::string& name) {
         // Swaps the final "t" for "moved" and keeps the leading path, so "../t" becomes
         // "../moved". This works only for names whose last part is a single letter.
         const std::string target = name.substr(0, name.size() - 1) + "moved";
         return C->Call(REQUEST_RENAMETABLE, [&](TFrameWriter& w) {
           w.WriteU32(C->CreateCursor(database));
           w.WriteText("t");
           w.WriteText(target);
         });
       })},
      {"verify", named(REQUEST_REPAIRTABLE,
                       [](TFrameWriter& w) {
                         for (int flag : {1, 0, 0, 0, 0}) w.WriteByte(static_cast<uint8_t>(flag));
                       })},
      {"transaction", TSend([&](const std::string& name) {
         return C->Call(REQUEST_STARTTRANS, [&](TFrameWriter& w) {
           w.WriteU32(database);
           // The number of table names that follow, here one.
           w.WriteU32(1);
           w.WriteText(name);
         });
       })},
      {"exists", TSend([&](const std::string& name) {
         return C->Call(REQUEST_TABLEEXISTS, [&](TFrameWriter& w) {
           w.WriteU32(database);
           w.WriteText(name);
         });
       })},
  };
  // An absolute path, a parent step, a step through the link, and a path that begins inside the
  // folder but climbs two levels after one step down, which reduces to "../t".
  for (const std::string& name :
       {outside + "/t", std::string("../t"), std::string("link/t"), std::string("a/../../t")}) {
    for (const auto& [what, send] : requests) {
      SCOPED_TRACE(std::string(what) + " " + name);
      EXPECT_EQ(send(name).Code, TOLVAN_OSEACCES);
      EXPECT_TRUE(FolderEntries(outside).empty());
      EXPECT_EQ(FolderEntries(Dir.Path().string()), parentBefore);
      // Neither a drop nor a rename may have fallen back to the database's own "t". This is
      // checked after each request, so the trace names the one that did the harm.
      EXPECT_TRUE(std::filesystem::exists(DataFolder + "/t.dat"));
    }
  }
  for (const auto& [what, send] : requests) {
    SCOPED_TRACE(std::string(what) + " ln");
    // "rename to" would turn "ln" into "lmoved", a plain name inside the folder, so that case is
    // sent separately below. `what` is a character pointer; the std::string makes this compare
    // text, not addresses.
    if (what != std::string("rename to")) {
      EXPECT_EQ(send("ln").Code, TOLVAN_OSEACCES);
    }
  }
  auto renamed = C->Call(REQUEST_RENAMETABLE, [&](TFrameWriter& w) {
    w.WriteU32(C->CreateCursor(database));
    w.WriteText("t");
    w.WriteText("ln");
  });
  EXPECT_EQ(renamed.Code, TOLVAN_OSEACCES);
  // Renaming a file onto a link replaces the link and leaves its target alone, so the link itself
  // has to be checked as well as the target.
  EXPECT_TRUE(std::filesystem::is_symlink(DataFolder + "/ln.dat"));
  // "not a table" is 11 bytes long, so an unchanged size shows the linked file was neither
  // truncated nor extended.
  EXPECT_EQ(std::filesystem::file_size(elsewhere), 11u);
  EXPECT_EQ(FolderEntries(Dir.Path().string()), parentBefore);
  // Names inside the folder keep working, by its own path too.
  for (const std::string& name : {std::string("t"), DataFolder + "/t", std::string("./t")}) {
    SCOPED_TRACE(name);
    // requests[4] is "verify". It finds the same table by bare name, by absolute path and with a
    // leading "./".
    auto verified = requests[4].second(name);
    EXPECT_EQ(verified.Code, 0) << verified.Text(5);
  }
  auto made = requests[0].second(DataFolder + "/made");
  EXPECT_EQ(made.Code, 0) << made.Text(5);
  EXPECT_TRUE(std::filesystem::exists(DataFolder + "/made.dat"));
}

TEST_F(TableRequestTest, AStreamImageGoesOutAndComesBack) {
  Open(3);
  auto saved = C->Call(REQUEST_SAVETOSTREAM, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    C->WritePrefix(w, Cur);
    w.WriteByte(0);
    w.WriteByte(0);
  });
  ASSERT_EQ(saved.Code, 0) << saved.Text(5);
  // Item 0 is the image's size and item 1 its bytes. The code is asserted first because an error
  // reply need not hold these items.
  const std::vector<uint8_t> image = saved.Items[1];
  ASSERT_EQ(saved.U32(0), image.size());
  // The reply carries the cursor's state from item 2 on. It is stored before the next request,
  // which writes its prefix for the same cursor.
  C->Remember(Cur, ReadState(saved, 2));
  auto forged = C->Call(REQUEST_LOADFROMSTREAM, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    C->WritePrefix(w, Cur);
    // Claims one byte more than the image has while sending the image whole, so the stated size is
    // the only thing wrong.
    w.WriteU32(static_cast<uint32_t>(image.size()) + 1);
    w.WriteItem(image.data(), image.size());
    w.WriteByte(0);
    w.WriteByte(0);
    w.WriteByte(0);
  });
  EXPECT_EQ(forged.Code, TOLVAN_UNCOMPRESS);
  // The refused load must leave the three original rows in place, not an emptied or half-filled
  // table.
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2, 3}));
  auto loaded = C->Call(REQUEST_LOADFROMSTREAM, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    C->WritePrefix(w, Cur);
    // The same request with the true size is accepted, so the refusal above was due to the size
    // alone.
    w.WriteU32(static_cast<uint32_t>(image.size()));
    w.WriteItem(image.data(), image.size());
    w.WriteByte(0);
    w.WriteByte(0);
    w.WriteByte(0);
  });
  EXPECT_EQ(loaded.Code, 0) << loaded.Text(5);
}

// A stop-word count of -1 gives the table the engine's stop words, a count
// of 0 none, and a count of 2 those two.
TEST_F(TableRequestTest, CreatedTablesHaveTheStopWordsAskedFor) {
  Open(0);
  const uint32_t memory = C->OpenDatabase("Memory");
  const std::vector<std::string> none, two = {"alpha", "beta"};
  struct TCase {
    const char* Table;
    // A pointer, so that no list at all (null, the engine's own words) differs from an empty list
    // (no words).
    const std::vector<std::string>* Words;
    size_t Expected;
  } const cases[] = {{"defaults", nullptr, 22}, {"none", &none, 0}, {"two", &two, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Table);
    auto created = C->Call(REQUEST_CREATETABLE, [&](TFrameWriter& w) {
      w.WriteU32(C->CreateCursor(memory));
      WriteCreateTable(w, c.Table, SmallDefinition(), false, c.Words);
    });
    ASSERT_EQ(created.Code, 0) << created.Text(5);
    // Reads the words back through a second cursor on the created table, so the count comes from
    // the table and not from the request.
    const uint32_t cursor = C->Cursor(memory, c.Table);
    ASSERT_NE(cursor, 0u);
    auto params = C->Call(REQUEST_TEXTINDEXPARAMS, [&](TFrameWriter& w) { w.WriteU32(cursor); });
    ASSERT_EQ(params.Code, 0);
    EXPECT_EQ(params.U32(0), c.Expected);
    // The reply holds three items besides the words, the count in item 0 among them: 25 items for
    // the 22 default words, 5 for "alpha" and "beta".
    EXPECT_EQ(params.Count(), c.Expected + 3);
  }
}

TEST_F(TableRequestTest, AlteringATableAddsAField) {
  Open(0);
  const uint32_t memory = C->OpenDatabase("Memory");
  ASSERT_EQ(C->CreateTable(C->CreateCursor(memory), "t", SmallDefinition()).Code, 0);
  TTableDefinition definition = SmallDefinition();
  definition.Fields.push_back(MakeField(3, "extra", fldINTEGER));
  const uint32_t cursor = C->CreateCursor(memory);
  auto altered = C->Call(REQUEST_ALTERTABLE, [&](TFrameWriter& w) {
    w.WriteU32(cursor);
    // The creating form's items, less the temporary flag and with the
    // altering flags in place of the replace flag.
    w.WriteText("t");
    w.WriteU32(definition.LocaleID);
    w.WriteU16(0);
    w.WriteU16(0);
    w.WriteByte(0);
    w.WriteText("");
    w.WriteText("");
    w.WriteU32(definition.IndexPageSize);
    w.WriteU32(definition.BlobBlockSize);
    w.WriteU32(0);
    // This is -1 in 32 bits, the count that asks for the engine's stop words, so no word items
    // follow it.
    w.WriteU32(0xFFFFFFFF);
    w.WriteText("");
    w.WriteText("");
    w.WriteByte(1);
    w.WriteByte(0);
    w.WriteByte(0);
    // Must match the descriptors written below: the two fields of SmallDefinition and "extra".
    w.WriteU16(3);
    std::vector<uint8_t> bytes(FieldDescriptorSize);
    for (const auto& field : definition.Fields) {
      std::fill(bytes.begin(), bytes.end(), 0);
      EncodeFieldDescriptor(field, bytes.data());
      w.WriteItem(bytes.data(), bytes.size());
    }
    // The index count is 0, yet two index descriptors follow, those of slots 0 and 31; they are
    // sent in addition to the counted ones.
    w.WriteByte(0);
    // Index descriptors have their own size, so the buffer is resized as well as cleared.
    bytes.assign(IndexDescriptorSize, 0);
    for (uint8_t slot : {uint8_t{0}, uint8_t{31}}) {
      std::fill(bytes.begin(), bytes.end(), 0);
      EncodeIndexDescriptor(definition.Indexes[slot], bytes.data());
      w.WriteItem(bytes.data(), bytes.size());
    }
  });
  ASSERT_EQ(altered.Code, 0) << altered.Text(5);
  // Opens the table anew, so the reply describes it as it stands after the change. Item 6 is the
  // descriptor of the third field.
  auto opened = C->OpenCursor(C->CreateCursor(memory), "t");
  ASSERT_EQ(opened.Code, 0);
  EXPECT_EQ(DecodeFieldDescriptor(opened.Items[6].data()).Name, "extra");
}

// Each frame announces more than the limits allow but ends right after the index count. A server
// that read the descriptors before checking the counts would run out of items instead of answering
// out of range.
TEST_F(TableRequestTest, DefinitionsBeyondTheEngineLimitsAreRefusedBeforeBeingRead) {
  Open(0);
  const uint32_t cursor = C->CreateCursor(C->OpenDatabase("Memory"));
  struct TCase {
    const char* Name;
    uint16_t Fields;
    uint8_t Indexes;
  };
  for (const TCase& k : {TCase{"1025 fields", 1025, 0}, TCase{"40 indexes", 2, 40}}) {
    SCOPED_TRACE(k.Name);
    TTableDefinition definition = SmallDefinition();
    auto reply = C->Call(REQUEST_CREATETABLE, [&](TFrameWriter& w) {
      w.WriteU32(cursor);
      w.WriteText("big");
      w.WriteByte(0);
      w.WriteU32(0);
      w.WriteU16(0);
      w.WriteU16(0);
      w.WriteByte(0);
      w.WriteText("");
      w.WriteText("");
      w.WriteU32(4096);
      w.WriteU32(512);
      w.WriteU32(0);
      w.WriteU32(0xFFFFFFFF);
      w.WriteText("");
      w.WriteText("");
      w.WriteByte(0);
      w.WriteU16(k.Fields);
      std::vector<uint8_t> desc(FieldDescriptorSize);
      EncodeFieldDescriptor(definition.Fields[0], desc.data());
      // Sends at most two descriptors: with 1025 fields announced, 1023 are absent, while in the
      // index case both announced fields are there and only the 40 index descriptors are absent.
      for (int i = 0; i < std::min<int>(k.Fields, 2); ++i) w.WriteItem(desc.data(), desc.size());
      w.WriteByte(k.Indexes);
    });
    EXPECT_EQ(reply.Code, TOLVAN_OUTOFRANGE);
  }
  auto exists = C->Call(REQUEST_TABLEEXISTS, [&](TFrameWriter& w) {
    w.WriteU32(C->OpenDatabase("Memory"));
    w.WriteText("big");
  });
  // The refusals must also leave no table behind under that name.
  EXPECT_EQ(exists.Byte(0), 0);
}

}  // namespace
}  // namespace tolvan
