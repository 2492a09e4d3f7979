#pragma once
// The edits of the path diagram as plain functions over the model record:
// hit tests, adding items and paths with their refusals, moving, and the
// deletions with every reference that depends on the deleted item.
// Positions are in world units unless a name says otherwise.

#include "DiagramModel.h"

#include <QStringList>

// Press test: per kind the last item nearer than 2 world units (5 for
// 2nd-order components), then by priority, each kind but components only in
// the analysis type that shows it.
ItemRef pressHit(const Model_DataBase& R, Point2 q);
// Release, delete and double-click test: per kind the nearest item, then the
// first kind by priority whose nearest item lies below 2 (at most 2 when
// `inclusive`). The analysis type is not consulted.
ItemRef nearestHit(const Model_DataBase& R, Point2 q, bool inclusive = false);
// Hover test: the first item nearer than 2, components first.
bool hoverHit(const Model_DataBase& R, Point2 q);
// The first path in list order whose distance from q is below the limit; -1 for none.
int pathNear(const Model_DataBase& R, Point2 q, double limit);
// Paths whose double click opens the path dialog, in list order.
std::vector<int> dialogPathsNear(const Model_DataBase& R, Point2 q);

// Whether some item lies less than 60 view pixels from the view point.
bool tooCloseForNewItem(const Model_DataBase& R, const ViewWindow& view, Point2 viewPoint);

// 1 + the largest k among names of the form prefix + whole number k; 1 for none.
int nextNameNumber(const Value& list, const QString& prefix);

// Additions at a world position (truncated to whole units); each returns the new index.
int addComponentAt(Model_DataBase& R, Point2 q);
int addHigherAt(Model_DataBase& R, Point2 q);
int addFactorAt(Model_DataBase& R, Point2 q);
int addTermAt(Model_DataBase& R, Point2 q);

// A path from the item picked at the press to the one under the release.
enum class PathResult { Nothing, Refused, Duplicate, Added };
PathResult addPathBetween(Model_DataBase& R, ItemRef start, ItemRef end);

// Moves an item to a world position (3 decimals).
void moveItem(Model_DataBase& R, ItemRef item, Point2 q);

// Deletions with their cascades; each leaves slot 4 equal to the path count.
void deleteComponent(Model_DataBase& R, int k);
void deleteHigher(Model_DataBase& R, int h);
void deleteFactor(Model_DataBase& R, int f);
void deleteTerm(Model_DataBase& R, int t);
void deletePath(Model_DataBase& R, int i);
// The delete gesture at q: the nearest item by priority, else the nearest path.
// False when nothing was near enough.
bool deleteAt(Model_DataBase& R, Point2 q);
