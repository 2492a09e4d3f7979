#pragma once
// The undo stack of model-record snapshots, oldest first. A push drops the
// oldest snapshot once the stack holds more than its maximum size, so a
// stack of maximum size 2 keeps the three most recent snapshots.

#include "Model_DataBase.h"

#include <cstddef>
#include <deque>

class MyStack {
 public:
  explicit MyStack(std::size_t maxSize = 2) : mstack_max_size(maxSize) {}

  // Keeps a deep copy of the record as it was before a change.
  void push(const Model_DataBase& record) {
    if (mstack.size() > mstack_max_size) mstack.pop_front();
    mstack.push_back(record);
  }
  // Removes and returns the newest snapshot; the stack must not be empty.
  Model_DataBase pop() {
    Model_DataBase top = std::move(mstack.back());
    mstack.pop_back();
    return top;
  }
  bool isEmpty() const { return mstack.empty(); }
  std::size_t size() const { return mstack.size(); }
  void clear() { mstack.clear(); }

  std::deque<Model_DataBase> mstack;
  std::size_t mstack_max_size;
};
