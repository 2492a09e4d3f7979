// Number forms and list helpers shared by the windows.

#include "Helpers.h"
#include "NumberText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>

#include <cmath>
#include <limits>

namespace {

// Checks number recognition, number formatting, list reshaping and path rewriting against literal
// expected results, so a change in one digit or separator fails here. The tests share no state and
// can run in any order. Those that need files write into their own QTemporaryDir, which is removed
// when it goes out of scope.
TEST(Helpers, IsNumAcceptsDecimalNumbersOnly) {
  for (const char* yes : {"3", "-2.5", ".5", "5.", "1e-3", "1E+05", " 7 ", "\t3.5\n", "+4"})
    EXPECT_TRUE(IsNum(QString(yes))) << yes;
  // The last entry is a full-width digit one: Unicode counts it as a digit, yet it must be
  // refused.
  for (const char* no : {"", "  ", "NA", "inf", "nan", "1.2.3", "e", "1-2", "2021-11-22", "--1", ".", "+-", "1e", "0x10", "１"})
    EXPECT_FALSE(IsNum(QString::fromUtf8(no))) << no;
  EXPECT_TRUE(IsNum(Value(3)));
  EXPECT_TRUE(IsNum(Value(2.5)));
  EXPECT_FALSE(IsNum(Value()));
  EXPECT_FALSE(IsNum(Value::list({1})));
}

TEST(Helpers, TrNumForms) {
  // Positive fractions lose their leading zero but -0.5 keeps it, and whole numbers other than 0
  // end in a bare point.
  const std::pair<double, const char*> cases[] = {
      {0, "0"}, {1, "1."}, {100, "100."}, {0.0001, ".0001"}, {0.5, ".5"}, {0.25, ".25"},
      {100.5, "100.5"}, {-0.5, "-0.5"}, {1e-13, "1e-13"}};
  for (const auto& [x, text] : cases) EXPECT_EQ(TrNum(x), text) << x;
}

TEST(Helpers, ShortestNumberText) {
  const double inf = std::numeric_limits<double>::infinity();
  // The text carries just enough digits to read back as the same double, so 0.1 + 0.2 needs
  // seventeen. NaN loses its sign, while negative zero keeps it.
  const std::pair<double, const char*> cases[] = {
      {2.0, "2.0"}, {0.123, "0.123"}, {1e-05, "1e-05"}, {0.0001, "0.0001"}, {-9999, "-9999.0"},
      {1e16, "1e+16"}, {1.5e16, "1.5e+16"}, {123456789012345.0, "123456789012345.0"}, {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0.0"}, {std::nan(""), "nan"}, {-std::nan(""), "nan"}, {inf, "inf"}, {-inf, "-inf"}, {2.5e-300, "2.5e-300"}};
  for (const auto& [x, text] : cases) EXPECT_EQ(shortestNumberText(x), text) << x;
}

TEST(Helpers, ListHelpers) {
  EXPECT_EQ(TP(Value::list({Value::list({1, 2, 3}), Value::list({4, 5, 6})})),
            Value::list({Value::list({1, 4}), Value::list({2, 5}), Value::list({3, 6})}));
  // A flat list has no rows to swap and comes back unchanged.
  EXPECT_EQ(TP(Value::list({1, 2})), Value::list({1, 2}));
  EXPECT_EQ(TP(Value::list()), Value::list());
  EXPECT_EQ(TP(Rows{{1, 2}, {3, 4}}), (Rows{{1, 3}, {2, 4}}));

  const Value m = Value::map({{"a", Value::list({1, 2})}, {"b", Value::list()}, {"c", Value::list({3})}});
  EXPECT_EQ(AllValueInDic(m), Value::list({1, 2, 3}));
  EXPECT_EQ(AllValueInDic(Value::map()), Value::list());

  Rows w{{0, 99, -1}, {0.5, 0, 0}};
  // Every nonzero cell becomes 1 whatever its sign or size: 99, -1 and 0.5 alike.
  EXPECT_EQ(NormalArr(w), (Rows{{0, 1, 1}, {1, 0, 0}}));

  Value d = Value::map({{"x", 1}});
  // Deleting an absent key must leave the map as it is.
  DeleteDic(d, Value("y"));
  DeleteDic(d, Value("x"));
  EXPECT_TRUE(d.isEmpty());

  EXPECT_EQ(ArrSize(Value::list({Value::list({1, 2, 3}), Value::list({4, 5, 6})})), Value::list({2, 3}));
  EXPECT_EQ(ArrSize(Value(5)), Value(-1));
  // Five nested lists give -1, the same answer as a value that is no list.
  Value deep = Value::list({Value::list({Value::list({Value::list({Value::list({1})})})})});
  EXPECT_EQ(ArrSize(deep), Value(-1));
}

TEST(Helpers, SmallHelpersWithoutCallers) {
  // 3725.5 is 3600 + 2 * 60 + 5.5.
  EXPECT_EQ(TimePrinter(3725.5, 0), "1 hour 2 minute 5.5 sec");
  EXPECT_EQ(TimePrinter(5, 1), "0 hour 0 minute 5.0 sec");
  EXPECT_EQ(TimePrinter(65, 0), "1 minute 5.0 sec");
  EXPECT_EQ(ReturnDigit(3.14159, 3), "3.141");
  // Digits are cut off, not rounded, or this would give 1.00.
  EXPECT_EQ(ReturnDigit(0.9999999, 2), "0.99");
  EXPECT_EQ(ParseData("/a/b/c.csv"), Value("c.csv"));
  EXPECT_EQ(ParseData("C:\\x\\y.txt"), Value("y.txt"));
  // A separator at the very start gives 0, just as no separator does.
  EXPECT_EQ(ParseData("/top"), Value(0));
  EXPECT_EQ(ParseData("plain"), Value(0));
  EXPECT_EQ(IsAlphabetInList({"1", "NaN", "inf", "NA"}), 0);
  EXPECT_EQ(IsAlphabetInList({"1", "abc"}), 1);
  EXPECT_EQ(DivData(1.0, 0.2), 1);
  EXPECT_EQ(DivData(1.0, 0.3), 0);
  EXPECT_EQ(DivData(1.0, 0), 0);  // never loops
  // Steps past any walk, or steps that round to no move, end too.
  EXPECT_EQ(DivData(1.0, 0.0001), 0);
  // This takes two billion steps of 0.5 and must still answer 1.
  EXPECT_EQ(DivData(1e9, 0.5), 1);
  EXPECT_EQ(DivData(1e9 + 0.001, 0.5), 0);
  EXPECT_EQ(DivData(1e300, 0.001), 1);
  EXPECT_EQ(DivData(1e300, 0.0001), 0);

  // The fixed seed makes the run repeatable; 10 of the 20 cells must end up NaN.
  std::mt19937 random(5489);
  Value grid = Value::list();
  for (int i = 0; i < 4; ++i) grid.append(Value::list({1.0, 2.0, 3.0, 4.0, 5.0}));
  DataRandomNan(grid, 2, 50, random);
  int nans = 0;
  for (const Value& row : grid.asList())
    for (const Value& v : row.asList()) nans += std::isnan(v.toDouble());
  EXPECT_EQ(nans, 10);

  QTemporaryDir dir;
  ASSERT_TRUE(CSVSaver({{1.23456, 2}, {-0.0004, 5}}, dir.path() + "/x.csv"));
  QFile f(dir.path() + "/x.csv");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Values are rounded to three decimals, a rounded-away negative keeps its sign, and each row
  // ends in a comma.
  EXPECT_EQ(f.readAll(), QByteArray("1.235,2.0,\n-0.0,5.0,\n"));
}

TEST(Helpers, TextIndexRelocation) {
  EXPECT_EQ(ParsingPath("/a/b/c.txt", 1), Value("c.txt"));
  EXPECT_EQ(ParsingPath("/a/b/c.txt", -1), Value("/a/b"));
  EXPECT_EQ(ParsingPath("c.txt", 1), Value(0));

  QTemporaryDir dir;
  const QString index = dir.path() + "/index.txt";
  {
    // The inner scope closes the file, flushing its bytes before ChangeDir reads them.
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Velmora\nFile=C:\\old\\data.csv\nC:\\old\\m1.txt\n/elsewhere/m2.txt\n");
  }
  ASSERT_TRUE(ChangeDir(index));
  QFile f(index);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString d = dir.path();
  // The File= entry moves directly beside the index, while other paths go into a subfolder named
  // after the file: C:\old\m1.txt becomes m1/m1.txt under the index's folder.
  EXPECT_EQ(QString::fromUtf8(f.readAll()),
            "Velmora\nFile=" + d + "/data.csv\n" + d + "/m1/m1.txt\n" + d + "/m2/m2.txt\n");
}

}  // namespace
