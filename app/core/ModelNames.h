#pragma once
// A model's own name, the user's label of it: the estimation options' name
// entry. The store's control_name holds the project's name for every model.

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QString>

// The name of the model at `position` (0-based); the current model's is read
// from the record, which may be newer than the store.
QString modelOwnName(const Model_DataBase& R, const Control_DataBase& S, int position);
// "number name" on one line, or the number alone for a model without a name.
QString modelLabel(int number, const QString& name);
// The label of the model at `position`, numbered from 1.
QString modelLabelAt(const Model_DataBase& R, const Control_DataBase& S, int position);
