#pragma once
// What the estimation options accept as the maximum iterations and the
// tolerance, with the sentence that says what to change. The options window
// asks of what is typed, the validation of a run of what is stored, so an
// option that the window refuses is refused at Run for the same reason.

#include <QString>

// Empty when the count is a whole number from 0 to 2147483647.
QString iterationCountProblem(double iterations);
// Empty when the count is 0 or a whole number from 10 to the engines' largest:
// fewer samples give standard errors of 0 and intervals of no width.
QString bootstrapCountProblem(double samples);
// Empty when a criterion computed in double precision can meet the tolerance.
QString toleranceValueProblem(double tolerance);
