#pragma once
// Whether a kept run model is the model its stored outputs came from: the
// buffers that model's run allocates on the project's data have the shapes
// the store holds. A model with another component or indicator, another
// analysis type or another bootstrap count gives other shapes.

#include "Control_DataBase.h"

// For a key whose run is stored; the run model must be of a model's shape
// (openProject checks that first).
bool runModelFitsOutputs(const Control_DataBase& store, int key);
