#pragma once
// Every window and step of Main put into the window table, so that the program
// and the tests that walk it start from one wiring.

#include "RunData.h"

#include <functional>

struct WindowHooks;

// The standard run environment whose stored runs get their result report.
RunEnvironment reportingRunEnvironment();

// `environment` gives the folders of each run; tests point it at a scratch folder.
void installAllWindows(WindowHooks& hooks, std::function<RunEnvironment()> environment = &reportingRunEnvironment);
