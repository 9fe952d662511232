// A byte source over the fuzz input, for the text driver's readers.
#pragma once

#include <cstring>

#include "drivers/text/records/txt_row_reader.h"

class FuzzBytes : public TxtByteSource {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  KvStatus read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) override {
    *got = 0;
    if (offset >= size_) return kvSuccess;
    *got = uint32_t(size_ - offset < length ? size_ - offset : length);
    std::memcpy(buffer, data_ + offset, *got);
    return kvSuccess;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};
