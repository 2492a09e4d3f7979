#pragma once
// A map from model key to one per-model field. Its entry order is the order
// in which keys were first inserted, which is the model order of a project.

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

template <typename T>
class KeyMap {
 public:
  using Entry = std::pair<int, T>;

  bool contains(int key) const { return find(key) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.empty(); }

  // Inserts a default value at the end when the key is new.
  T& operator[](int key) {
    if (T* p = find(key)) return *p;
    entries_.emplace_back(key, T());
    return entries_.back().second;
  }
  const T& at(int key) const {
    if (const T* p = find(key)) return *p;
    throw std::out_of_range("KeyMap: no such key");
  }
  // The stored value, or a default one, without the copy value() makes: a
  // run's stored outputs can take gigabytes.
  const T& ref(int key) const {
    static const T none{};
    const T* p = find(key);
    return p ? *p : none;
  }
  T value(int key, const T& fallback = T()) const {
    const T* p = find(key);
    return p ? *p : fallback;
  }
  void insert(int key, T v) { (*this)[key] = std::move(v); }
  // Appends an entry whose key the caller knows to be new, without the search.
  void appendNew(int key, T v) { entries_.emplace_back(key, std::move(v)); }
  bool remove(int key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == key) {
        entries_.erase(it);
        return true;
      }
    return false;
  }
  void clear() { entries_.clear(); }

  std::vector<int> keys() const {
    std::vector<int> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.first);
    return out;
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

  bool operator==(const KeyMap&) const = default;

 private:
  T* find(int key) {
    for (Entry& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  const T* find(int key) const {
    for (const Entry& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  std::vector<Entry> entries_;
};

template <typename>
inline constexpr bool isKeyMap = false;
template <typename T>
inline constexpr bool isKeyMap<KeyMap<T>> = true;
