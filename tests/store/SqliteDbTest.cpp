/*
 * Tests SqliteDb and SqliteQuery against files in a temporary folder, and tests formatStatement,
 * which fills %s, %d and %f markers into statement text, on its own. A %s value must sit between
 * single quotes; any quote inside the value is doubled. formatStatement refuses mismatched markers
 * and values, and any result longer than kStatementBufferSize minus one byte. Every refusal is an
 * empty optional rather than a shortened statement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/NumberText.h"
#include "store/SqlStatement.h"
#include "store/SqliteDb.h"
#include "tests/support/TempFolder.h"

using mc::test::TempFolder;
using mc::test::writeFile;

// Each of these paths fails to open, and afterward the database acts as closed.
TEST(SqliteDb, OpenRefusesPathsThatGiveNoFile) {
  TempFolder temp;
  SqliteDb db;
  EXPECT_FALSE(db.Open(nullptr));
  EXPECT_FALSE(db.Open(""));  // would be a private temporary database
  EXPECT_FALSE(db.Open(temp.file("missing-folder/x.db").c_str()));
  EXPECT_FALSE(db.Open(temp.path().c_str()));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_FALSE(db.Execute("create table t(a)"));
  EXPECT_FALSE(db.Prepare("select 1").IsValid());
  // Close on a database that never opened, called twice, must do nothing harmful.
  db.Close();
  db.Close();
}

TEST(SqliteDb, ExecuteIsTrueOnlyWhenTheStatementRan) {
  TempFolder temp;
  SqliteDb db;
  ASSERT_TRUE(db.Open(temp.file("a.db").c_str()));
  ASSERT_TRUE(db.Execute("create table t(a integer unique, b text)"));
  EXPECT_TRUE(db.Execute("insert into t values(1, null)"));

  struct Case {
    const char* what;
    const char* statement;
  };
  const Case failing[] = {
      {"syntax error", "insert into t valuez(2)"},
      {"unknown table", "insert into nowhere values(2)"},
      {"failing step", "insert into t values(1, 'x')"},  // UNIQUE
      {"empty text", ""},
  };
  for (const auto& c : failing) EXPECT_FALSE(db.Execute(c.statement)) << c.what;
  // After the failing cases, ErrorText reports the last failure.
  EXPECT_FALSE(db.ErrorText().empty());

  SqliteQuery count = db.Prepare("select count(*) from t");
  ASSERT_TRUE(count.Step());
  // The count is still 1, so none of the failing statements changed the table.
  EXPECT_EQ(count.Int(0), 1);
}

TEST(SqliteDb, QueryReadsColumnsAndNullTextAsEmpty) {
  TempFolder temp;
  SqliteDb db;
  ASSERT_TRUE(db.Open(temp.file("a.db").c_str()));
  ASSERT_TRUE(db.Execute("create table t(a text, b integer, c double)"));
  ASSERT_TRUE(db.Execute("insert into t values(null, 7, 2.5)"));
  ASSERT_TRUE(db.Execute("insert into t values('名字', -3, -0.125)"));

  // "order by b desc" puts the row with b = 7 first.
  SqliteQuery query = db.Prepare("select * from t order by b desc");
  ASSERT_TRUE(query.IsValid());
  ASSERT_TRUE(query.Step());
  EXPECT_EQ(query.Text(0), "");
  EXPECT_EQ(query.Int(1), 7);
  EXPECT_DOUBLE_EQ(query.Real(2), 2.5);
  ASSERT_TRUE(query.Step());
  EXPECT_EQ(query.Text(0), "名字");
  EXPECT_EQ(query.Int(1), -3);
  EXPECT_DOUBLE_EQ(query.Real(2), -0.125);
  EXPECT_FALSE(query.Step());
  // Finalize returns SQLITE_OK for a statement that ran to its end, and the query is no longer
  // valid afterward.
  EXPECT_EQ(query.Finalize(), SQLITE_OK);
  EXPECT_FALSE(query.IsValid());

  SqliteQuery invalid = db.Prepare("select * from nowhere");
  EXPECT_FALSE(invalid.IsValid());
  // A query that failed to prepare gives false from Step and empty text, and Finalize reports an
  // error.
  EXPECT_FALSE(invalid.Step());
  EXPECT_EQ(invalid.Text(0), "");
  EXPECT_NE(invalid.Finalize(), SQLITE_OK);
}

TEST(SqliteDb, TableExistsTakesTheNameAsDataOnly) {
  TempFolder temp;
  SqliteDb db;
  ASSERT_TRUE(db.Open(temp.file("a.db").c_str()));
  ASSERT_TRUE(db.Execute("create table [O'Hara] (a)"));
  // An index gives the schema a second name, so the lookup must match tables only.
  ASSERT_TRUE(db.Execute("create index Idx on [O'Hara](a)"));
  EXPECT_TRUE(db.TableExists("O'Hara"));
  EXPECT_FALSE(db.TableExists("Idx"));  // an index is no table
  EXPECT_FALSE(db.TableExists("Missing"));
  // Would be true for any name if the quote ended the literal.
  EXPECT_FALSE(db.TableExists("x' or '1'='1"));
}

TEST(SqliteDb, ANonDatabaseFileOpensButCannotBeQueried) {
  TempFolder temp;
  writeFile(temp.file("junk.db"), std::string(4096, 'x'));
  SqliteDb db;
  ASSERT_TRUE(db.Open(temp.file("junk.db").c_str()));  // sqlite reads the file lazily
  EXPECT_FALSE(db.TableExists("UserTable"));
  EXPECT_FALSE(db.Execute("create table t(a)"));
}

TEST(SqlStatement, SubstitutesMarkersAndDoublesQuotes) {
  struct Case {
    const char* pattern;
    std::initializer_list<mc::SqlValue> values;
    const char* expected;
  };
  const Case cases[] = {
      {"a='%s'", {"plain"}, "a='plain'"},
      {"a='%s'", {"O'Brien"}, "a='O''Brien'"},
      {"a='%s'", {"''"}, "a=''''''"},
      {"a='%s'", {"x' or '1'='1"}, "a='x'' or ''1''=''1'"},
      {"a='%s'", {""}, "a=''"},
      {"n=%d,m=%d", {std::int32_t{-7}, std::int32_t{2147483647}}, "n=-7,m=2147483647"},
      {"x=%f,y=%f", {116.404, -39.9151234}, "x=116.404000,y=-39.915123"},
      {"x=%f", {0.0}, "x=0.000000"},
      {"values('%s',%d,%f)", {"a", std::int32_t{1}, 2.0}, "values('a',1,2.000000)"},
      {"no markers", {}, "no markers"},
  };
  for (const auto& c : cases) {
    const auto out = mc::formatStatement(c.pattern, c.values);
    ASSERT_TRUE(out.has_value()) << c.expected;
    EXPECT_EQ(*out, c.expected);
  }
}

TEST(SqlStatement, RefusesWhatCouldNotBeWrittenSafely) {
  // A three-byte string whose middle byte is NUL.
  const std::string withNul("a\0b", 3);
  struct Case {
    const char* what;
    const char* pattern;
    std::initializer_list<mc::SqlValue> values;
  };
  const Case cases[] = {
      {"text with a NUL byte", "a='%s'", {std::string_view(withNul)}},
      {"text marker without quotes", "a=%s", {"1 or 1=1"}},
      {"text marker with one quote", "a='%s", {"x"}},
      {"missing value", "a='%s' and b='%s'", {"x"}},
      {"value left over", "a='%s'", {"x", "y"}},
      {"integer for a text", "a='%s'", {std::int32_t{1}}},
      {"text for an integer", "a=%d", {"1"}},
      {"integer for a real", "a=%f", {std::int32_t{1}}},
      {"unknown marker", "a=%x", {std::int32_t{1}}},
      {"marker at the end", "a=%", {std::int32_t{1}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(mc::formatStatement(c.pattern, c.values).has_value()) << c.what;
}

TEST(SqlStatement, FitsAtMost511BytesCountingDoubledQuotes) {
  const std::string pattern = "a='%s'";  // 4 bytes around the text
  // The room left for the text once the four pattern bytes and the terminator are taken from the
  // buffer.
  const std::size_t room = mc::kStatementBufferSize - 1 - 4;
  struct Case {
    std::string text;
    bool fits;
  };
  const Case cases[] = {
      {std::string(room, 'n'), true},
      {std::string(room + 1, 'n'), false},
      {std::string(room - 1, 'n') + "'", false},  // the quote doubles to room + 1
      {std::string(room - 2, 'n') + "'", true},
      {std::string(100000, 'n'), false},
  };
  for (const auto& c : cases) {
    const auto out = mc::formatStatement(pattern, {c.text});
    EXPECT_EQ(out.has_value(), c.fits) << c.text.size();
    if (out) {
      EXPECT_LE(out->size(), mc::kStatementBufferSize - 1);
    }
  }
  // Huge reals print in full and count too.
  EXPECT_TRUE(mc::formatStatement("x=%f", {1e300}).has_value());
  // One 1e300 prints as 301 digits plus ".000000", about 310 bytes with "x=", and fits; the pair
  // comes to 622 bytes and does not.
  EXPECT_FALSE(mc::formatStatement("x=%f,y=%f", {1e300, -1e300}).has_value());
}

