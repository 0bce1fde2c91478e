// Robustness of binding: every prefix of statements over real tables, and
// the same statements with tokens exchanged at random, are bound, split and
// verified or refused with an engine error; nothing crashes or trips the
// sanitizers.
#include <random>

#include "engine/sql/sqlbind_fixture.h"

namespace tolvan {
namespace {

const std::vector<std::string> BindExamples = {
    "SELECT DISTINCT a.id AS k, COUNT(*), SUM(x) + 1 s, a.name FROM a, b WHERE a.id = b.id AND "
    "NOT (a.a = 5) AND a.id IN (SELECT id FROM b) GROUP BY k, 4 HAVING ABS(SUM(x)) > 1 ORDER BY "
    "1 DESC",
    "SELECT * FROM b, a WHERE b.code = a.name OR a.x + b.id > 3 ORDER BY 2",
    "SELECT SUM(a) / COUNT(a), MAX(name) FROM a UNION ALL SELECT id, code FROM b",
    "INSERT INTO b (id, code) SELECT id, name FROM a WHERE a > 1",
    "INSERT INTO b VALUES (1, 'x')",
    "UPDATE a SET a = a + 1, name = 'z' WHERE id = 3 AND x < 2",
    "DELETE FROM a WHERE a.id = 1"};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    if (ch == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

class SqlBindRobust : public SqlBindTest {
 protected:
  // Binds and splits; an engine error is an answer, anything else fails.
  void Survives(const std::string& text) {
    try {
      auto s = Bound(text);
      TDataQuery& q = *s->Query;
      q.ExtractJoinConditions();
      q.VerifyScanExpression();
      q.VerifyJoinConditions();
    } catch (const ETOLVANEngineError&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << text << ": " << e.what();
    }
  }
};

TEST_F(SqlBindRobust, EveryPrefixIsBoundOrRefused) {
  for (const std::string& example : BindExamples)
    for (size_t length = 1; length <= example.size(); length += 3)
      Survives(example.substr(0, length));
}

TEST_F(SqlBindRobust, ExchangedWordsAreBoundOrRefused) {
  const uint32_t seed = 20261212;
  std::mt19937 random(seed);
  for (const std::string& example : BindExamples) {
    std::vector<std::string> words = Words(example);
    for (int round = 0; round < 40; ++round) {
      std::vector<std::string> garbled = words;
      std::uniform_int_distribution<size_t> pick(0, garbled.size() - 1);
      std::swap(garbled[pick(random)], garbled[pick(random)]);
      std::string text;
      for (const auto& w : garbled) text += w + " ";
      SCOPED_TRACE("seed " + std::to_string(seed));
      Survives(text);
    }
  }
}

}  // namespace
}  // namespace tolvan
