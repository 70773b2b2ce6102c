// A text stream over bytes in memory, for feeding the manifest reader.
#ifndef TESTS_FUZZ_MEMORY_TEXT_STREAM_H_
#define TESTS_FUZZ_MEMORY_TEXT_STREAM_H_

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/buffered_text_stream.h"

class MemoryTextStream : public BufferedTextStream {
 public:
  explicit MemoryTextStream(std::string_view bytes) : bytes_(bytes) {}

 protected:
  long ReadBytes(char* buffer, std::size_t size, std::string*) override {
    // Small reads, so that line ends fall across buffer edges too.
    const std::size_t n = std::min({size, bytes_.size(), std::size_t{7}});
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return static_cast<long>(n);
  }
  bool CloseFile(std::string*) override { return true; }

 private:
  std::string_view bytes_;
};

#endif  // TESTS_FUZZ_MEMORY_TEXT_STREAM_H_
