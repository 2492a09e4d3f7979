#pragma once
// Installs the post-analysis windows into Main's window table.
struct WindowHooks;
void installPostWindows(WindowHooks& hooks);
