/*
 * Holds the program's one window table, built at first call.
 */
#include "WindowHooks.h"

WindowHooks& windowHooks() {
  static WindowHooks hooks;
  return hooks;
}
