// The WHERE partition against real tables: what stays in WHERE, which inner
// link takes which (mirrored) comparison, and what goes to the scan
// expression; table sets and the join link questions.
#include "engine/sql/sqlbind_fixture.h"

namespace tolvan {
namespace {

// Links of a query in list order, "from>to: condition" joined by " | ".
std::string LinkText(const TDataQuery& q) {
  // Before every entry but the first a separator is put in, told by the text being still empty, so
  // a query without links gives "". Tables come in list order, which means an expected text also
  // pins how the tables were reordered.
  std::string text;
  for (const auto& table : q.SourceTables)
    for (const auto& join : table->Joins)
      text += (text.empty() ? "" : " | ") + table->CorrelationName + ">" +
              join->JoinedTable->CorrelationName + ": " + ExpressionToText(join->Condition.get());
  return text;
}

// One row of the partition table. The three outcome fields are compared as whole texts, so a
// comparison that lands in the wrong place fails twice: once where it is missing and once where it
// turned up.
struct TPartitionCase {
  const char* Label;
  const char* Where;
  const char* Stays;  // the WHERE left, "" when taken away whole
  const char* Link;   // "from>to: condition" of the one inner link, or ""
  const char* Scan;   // the scan expression, or ""
};

// googletest prints a parameter through this operator, so a failing case shows its condition
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TPartitionCase& c) { return out << c.Where; }

class SqlPartition : public SqlBindTest, public testing::WithParamInterface<TPartitionCase> {};

TEST_P(SqlPartition, SplitsWhere) {
  const TPartitionCase& c = GetParam();
  // The statement must stay in scope for the whole test, as q only refers to the query it holds.
  auto s = Bound(std::string("SELECT a.id FROM a, b WHERE ") + c.Where);
  TDataQuery& q = *s->Query;
  q.ExtractJoinConditions();
  EXPECT_EQ(ExpressionToText(q.Where.get()), c.Stays);
  // The std::string makes this a comparison of contents; two plain char pointers would be compared
  // by address.
  EXPECT_EQ(q.HasWhere, std::string(c.Stays) != "");
  EXPECT_EQ(LinkText(q), c.Link);
  // The flag is checked only where a link is expected; the other rows say nothing about it.
  if (*c.Link) {
    EXPECT_TRUE(q.HasJoins);
  }
  EXPECT_EQ(ExpressionToText(q.ScanExpression.get()), c.Scan);
  EXPECT_EQ(q.HasScanExpression, std::string(c.Scan) != "");
}

// With a before b in FROM, a link runs a>b and its comparison has a on the left: "b.id = a.id" is
// mirrored, and "5 < a.a" likewise turns both its operands and its operator into "a.a > 5". The
// place of a constant matters: "a.id + 1 = b.id" becomes a link, while "a.id = b.id + 1" goes to
// the scan. An OR or NOT moves as a whole, to the scan when it covers two tables and staying in
// WHERE when it covers one.
INSTANTIATE_TEST_SUITE_P(
    Where, SqlPartition,
    testing::Values(
        TPartitionCase{"JoinAndSingleTable", "a.id = b.id AND a.a = 5", "a.a = 5",
                       "a>b: a.id = b.id", ""},
        TPartitionCase{"MirroredToFromOrder", "b.id = a.id", "", "a>b: a.id = b.id", ""},
        TPartitionCase{"ConstantInRightOperand", "a.id = b.id + 1", "", "", "a.id = b.id + 1"},
        TPartitionCase{"ConstantInLeftOperand", "a.id + 1 = b.id", "", "a>b: a.id + 1 = b.id", ""},
        TPartitionCase{"OrOverTwoTables", "a.id = b.id OR a.a = 5", "", "",
                       "a.id = b.id OR a.a = 5"},
        TPartitionCase{"OrOverOneTable", "a.a = 5 OR a.x = 6", "a.a = 5 OR a.x = 6", "", ""},
        TPartitionCase{"NotOfJoin", "NOT (a.id = b.id)", "", "", "NOT a.id = b.id"},
        TPartitionCase{"NotOfOneTable", "NOT (a.a = 5)", "NOT a.a = 5", "", ""},
        TPartitionCase{"ConstantFirstIsTurned", "5 < a.a", "a.a > 5", "", ""},
        TPartitionCase{"InSubQuery", "a.id IN (SELECT id FROM b)", "", "",
                       "a.id IN SELECT id FROM b"},
        TPartitionCase{"FunctionsOnBothSides", "UPPER(a.name) = UPPER(b.code)", "",
                       "a>b: UPPER(a.name) = UPPER(b.code)", ""},
        TPartitionCase{"TwoTablesOnOneSide", "a.name + b.code = 'xy'", "", "",
                       "a.name + b.code = 'xy'"},
        TPartitionCase{"TwoJoinComparisonsShareTheLink", "a.id = b.id AND b.code = a.name", "",
                       "a>b: a.id = b.id AND a.name = b.code", ""}),
    [](const testing::TestParamInfo<TPartitionCase>& info) {
      // The label becomes part of the test name, so it must be unique and hold only letters,
      // digits and underscores.
      return std::string(info.param.Label);
    });

TEST_F(SqlBindTest, ComparisonAcrossALeftOuterLinkGoesToTheScan) {
  auto s = Bound("SELECT a.id FROM a, b WHERE a.a = b.id");
  TDataQuery& q = *s->Query;
  // The outer link is in place before the partition runs. Without it "a.a = b.id" has the form
  // that makes an inner link; here it must not join the outer link's condition, because a failed
  // outer condition keeps the row of a while a failed WHERE drops it.
  q.SourceTables[0]->AddJoin(jtLeftOuter, nullptr, q.SourceTables[1].get());
  q.ExtractJoinConditions();
  EXPECT_EQ(q.Where, nullptr);
  EXPECT_EQ(ExpressionToText(q.ScanExpression.get()), "a.a = b.id");
}

// Names are parted by semicolons and compared without regard to case. When one set contains the
// other, the containing one is the result and Mixed is false: "a" with "b;a" gives "b;a". When
// neither contains the other, Mixed is true; disjoint sets are appended ("d" with "b;a" gives
// "d;b;a"), but overlapping ones keep the first set alone ("a;b" with "a;c" gives "a;b").
TEST(SqlTableSets, Merge) {
  struct TCase {
    const char* A;
    const char* B;
    const char* Names;
    bool Mixed;
  };
  for (const TCase& c : {TCase{"", "", "", false}, TCase{"a", "", "a", false},
                         TCase{"", "b", "b", false}, TCase{"a", "A", "a", false},
                         TCase{"a", "b", "a;b", true}, TCase{"a;b", "B;A", "a;b", false},
                         TCase{"a;b", "a;c", "a;b", true}, TCase{"a", "b;a", "b;a", false},
                         TCase{"a;b;c", "c;a", "a;b;c", false}, TCase{"d", "b;a", "d;b;a", true}}) {
    const auto merged = TDataQuery::MergeTableSets(c.A, c.B);
    EXPECT_EQ(merged.Names, c.Names) << c.A << " + " << c.B;
    EXPECT_EQ(merged.Mixed, c.Mixed) << c.A << " + " << c.B;
  }
}

TEST_F(SqlBindTest, LinkQuestionsAndReroot) {
  MakeTable("c", {MakeField(1, "id", fldINTEGER)});
  auto s = Bound("SELECT a.id FROM a, b, c WHERE a.id = b.id AND b.id = c.id");
  TDataQuery& q = *s->Query;
  q.ExtractJoinConditions();
  // The pointers are taken now because list positions change below: SourceTables[0] is a here and
  // c after the re-rooting.
  TSourceTable* a = q.SourceTables[0].get();
  TSourceTable* b = q.SourceTables[1].get();
  TSourceTable* c = q.SourceTables[2].get();
  // These two must be fatal, since b->Joins[0] is dereferenced further down.
  ASSERT_TRUE(a->HasJoin(jtInner, b));
  ASSERT_TRUE(b->HasJoin(jtInner, c));
  // The direct parent is expected here, whereas FindJoinRoot climbs the whole chain from c to a.
  EXPECT_EQ(q.FindLinkingTable(jtInner, c), b);
  EXPECT_TRUE(q.IsInnerJoinTarget(b));
  EXPECT_FALSE(q.IsInnerJoinTarget(a));
  // The question reaches through several links but has a direction, from upper to lower table.
  EXPECT_TRUE(q.IsJoinedFrom(a, c));
  EXPECT_FALSE(q.IsJoinedFrom(c, a));
  EXPECT_EQ(q.FindJoinRoot(c), a);
  // The link passed in is itself the only one that leads to c, so no other is found.
  EXPECT_FALSE(q.HasOtherJoinTo(b->Joins[0].get(), c));

  // Levels follow the links down from the root.
  a->JoinLevel = 1;
  // Only the root's level is set by hand; the call derives the rest from it, 1 for a giving 2 for
  // b and 3 for c.
  a->SetJoinLevels();
  EXPECT_EQ(b->JoinLevel, 2);
  EXPECT_EQ(c->JoinLevel, 3);

  // Re-rooted at c: the links run c > b > a with their comparisons turned.
  q.RerootJoins(jtInner, c);
  q.NumberSourceTables();
  EXPECT_EQ(q.FindJoinRoot(a), c);
  ASSERT_TRUE(c->HasJoin(jtInner, b));
  ASSERT_TRUE(b->HasJoin(jtInner, a));
  // The condition was "b.id = c.id"; after turning, the left operand again belongs to the table
  // that holds the link.
  EXPECT_EQ(ExpressionToText(c->Joins[0]->Condition.get()), "c.id = b.id");
  EXPECT_EQ(ExpressionToText(b->Joins[0]->Condition.get()), "b.id = a.id");
  EXPECT_EQ(q.SourceTables[0].get(), c);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST_F(SqlBindTest, SecondParentOfATableTurnsTheJoinTree) {
  MakeTable("c", {MakeField(1, "id", fldINTEGER)});
  // An UPDATE keeps its target first: the tree below b is re-rooted at b.
  auto update = Bound("UPDATE a SET a = 1 FROM a, c, b WHERE c.id = b.id AND a.id = b.id");
  TDataQuery& u = *update->Query;
  u.ExtractJoinConditions();
  // The first comparison gives c>b, and the second then asks for a>b although b already has a
  // parent. Turning the first link into b>c frees b to hang below a, which stays the root as the
  // table being updated.
  EXPECT_EQ(LinkText(u), "a>b: a.id = b.id | b>c: b.id = c.id");
  EXPECT_EQ(u.SourceTables[1]->CorrelationName, "b");
  EXPECT_EQ(u.FindJoinRoot(u.SourceTables[2].get()), u.SourceTables[0].get());

  // A SELECT joins the earlier table below the later one instead.
  auto select = Bound("SELECT a.id FROM a, c, b WHERE c.id = b.id AND a.id = b.id");
  TDataQuery& s = *select->Query;
  s.ExtractJoinConditions();
  // Here c>b is kept and "a.id = b.id" is turned into b>a, so c becomes the root even though a is
  // first in FROM.
  EXPECT_EQ(LinkText(s), "c>b: c.id = b.id | b>a: b.id = a.id");
  // Each table follows the one it is joined from.
  EXPECT_EQ(s.SourceTables[0]->CorrelationName, "c");
  EXPECT_EQ(s.SourceTables[2]->CorrelationName, "a");
  EXPECT_EQ(s.SourceTables[2]->JoinLevel, 3);
}

TEST_F(SqlBindTest, BindingErrorsCountFromTheScriptPosition) {
  auto statement = std::make_unique<TQueryStatement>(*Db);
  // With this off, the steps are run by hand below, and the error is expected from CheckOrderBy
  // inside the try block.
  statement->CheckOnPrepare = false;
  statement->Prepare("SELECT a\n  FROM a ORDER BY nothere", 12, 5);
  statement->Query->OpenSourceTables();
  statement->Query->BindResultColumns();
  try {
    statement->Query->CheckOrderBy();
    FAIL() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.Context().Line, 13);
    EXPECT_EQ(e.Context().Column, 19);
  }
}

}  // namespace
}  // namespace tolvan
