// Reading the engines' progress text, whole or half written.
#include "ProgressText.h"

#include <gtest/gtest.h>

namespace {

const char* Observed = "Elapsed time for original sample:   0 minute(s) 0.52 second(s) \n";

TEST(ProgressText, Readings) {
  struct Case {
    QString content;
    bool complete;
    long long b, B;
    bool observedOnly, final;
  } cases[] = {
      {"", false, -1, -1, false, false},
      {"Elapsed time for orig", false, -1, -1, false, false},  // being written
      {Observed, true, -1, -1, true, false},
      {QString(Observed) + "Bootstrap sample #: (   40/  100)\nAverage ...\n", true, 40, 100, false, false},
      {QString(Observed) + "Bootstrap sample #: (  100/  100)\nAverage ...\n", true, 100, 100, false, true},
  };
  for (const Case& c : cases) {
    const ProgressReading r = readProgress(c.content);
    SCOPED_TRACE(c.content.toStdString());
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.sample, c.b);
    EXPECT_EQ(r.samples, c.B);
    EXPECT_EQ(r.observedOnly, c.observedOnly);
    EXPECT_EQ(r.final(), c.final);
  }
}

}  // namespace
