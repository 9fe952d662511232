// Room inside an owner for the first Count objects of a list indexed 0, 1,
// 2, ...: an owner that makes such objects afresh for every statement (its
// columns, bindings, select items) takes no block of the allocator for the
// first Count of them.
//
// Contract: make(i, ...) builds object i in slot i when i < Count, else in a
// block of its own (null when the block cannot be had, as new gives it); at
// most one live object per slot. drop(i, object) ends an object that make
// gave for the same i (null is ignored). The room itself never runs a
// destructor: the owner drops every object it made before the room goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

template <class T, uint16_t Count>
class KvRoom {
 public:
  KvRoom() = default;
  KvRoom(const KvRoom&) = delete;
  KvRoom& operator=(const KvRoom&) = delete;

  template <class... Args>
  T* make(uint32_t index, Args&&... args) {
    if (index < Count) return new (slots_ + size_t(index) * sizeof(T)) T(std::forward<Args>(args)...);
    return new T(std::forward<Args>(args)...);
  }

  void drop(uint32_t index, T* object) {
    if (!object) return;
    if (index < Count) {
      object->~T();
    } else {
      delete object;
    }
  }

 private:
  alignas(T) unsigned char slots_[Count * sizeof(T)];
};
