#pragma once
// What a run was run with: the model's specification, names and options as
// they stood at its run, kept in the store beside the run's outputs. The
// report, the exports and the post-analyses read a run through it, so that an
// edit made after the run never pairs the new drawing with the old tables.

#include "Control_DataBase.h"
#include "Model_DataBase.h"

#include <QString>

// The run model of a record: its specification, options and group codes.
Value runModelOf(const Model_DataBase& record);
// Keeps the record's model as the run model of the key.
void keepRunModel(Control_DataBase& store, int key, const Model_DataBase& record);

// A store read from a file written before runs kept their model: each run
// model without one is taken to have run with the model stored for it, which
// is what that version showed and exported for it.
void deriveRunModels(Control_DataBase& store);

// `current` (a record of the store's model at `key`) with the specification
// of that model's run put in. Without a kept run model, `current` as it is.
Model_DataBase asRun(const Model_DataBase& current, const Control_DataBase& store, int key);
// The same for the record's own model.
Model_DataBase asRun(const Model_DataBase& current, const Control_DataBase& store);
// The same without the data rows and the screen's state, for a reader of the
// run's names and options alone (the report, the score files).
Model_DataBase runSpecification(const Model_DataBase& current, const Control_DataBase& store);

// True when the record's model differs from the one its stored results were
// run with; moving an item on the drawing is no change.
bool changedSinceRun(const Model_DataBase& current, const Control_DataBase& store);

// What the windows that read a run say when its model was edited since.
QString changedSinceRunMessage();
