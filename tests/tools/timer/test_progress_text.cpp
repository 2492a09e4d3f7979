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
    long long fits = -1, allFits = -1;
    bool stopped = false;
  } cases[] = {
      {"", false, -1, -1, false, false},
      {"Elapsed time for orig", false, -1, -1, false, false},  // being written
      // The steps before the observed line: no counts, and not the observed line.
      {"Preparing the run ...\n", true, -1, -1, false, false},
      {"Estimating the original sample ...\n", true, -1, -1, false, false},
      {Observed, true, -1, -1, true, false},
      {QString(Observed) + "Bootstrap sample #: (   40/  100)\nAverage ...\n", true, 40, 100, false, false},
      {QString(Observed) + "Bootstrap sample #: (  100/  100)\nAverage ...\n", true, 100, 100, false, true},
      // After a Stop: the samples drawn, and the run is over.
      {QString(Observed) + "Bootstrap sample #: (   40/  100)\nAverage ...\nStopped by the user: no more.\n", true,
       40, 100, false, false, -1, -1, true},
      // The cross-validation's counts are not the bootstrap's, even when all are done.
      {"Cross-validation: 17391 of 17391 fits done (grid points x folds); estimated remaining time: 0 minute(s) "
       "0.00 second(s) \n",
       true, -1, -1, false, false, 17391, 17391},
      {"Cross-validation: 5 of 100 fits done (grid points x folds); estimated remaining time: known after the "
       "next fits \n",
       true, -1, -1, false, false, 5, 100},
  };
  for (const Case& c : cases) {
    const ProgressReading r = readProgress(c.content);
    SCOPED_TRACE(c.content.toStdString());
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.sample, c.b);
    EXPECT_EQ(r.samples, c.B);
    EXPECT_EQ(r.observedOnly, c.observedOnly);
    EXPECT_EQ(r.final(), c.final);
    EXPECT_EQ(r.fits, c.fits);
    EXPECT_EQ(r.allFits, c.allFits);
    EXPECT_EQ(r.stopped, c.stopped);
    EXPECT_EQ(r.over(), c.final || c.stopped);
  }
}

}  // namespace
