#include "platform/buffered_text_stream.h"

#include <algorithm>
#include <cstring>

bool BufferedTextStream::ReadLineUpTo(std::string* line, std::size_t max, bool* ended,
                                      std::string* err) {
  line->clear();
  err->clear();
  *ended = false;
  if (!Fill()) {
    *err = error_;
    return false;
  }
  while (true) {
    std::size_t i = pos_;
    while (i < end_ && buffer_[i] != '\n' && buffer_[i] != '\r') ++i;
    // Never more than |max| bytes: a line without an end must not grow
    // without bound.
    const std::size_t room = max - line->size();
    if (i - pos_ > room) {
      line->append(buffer_ + pos_, room);
      pos_ += room;
      return true;
    }
    line->append(buffer_ + pos_, i - pos_);
    pos_ = i;
    if (pos_ < end_) {
      const char c = buffer_[pos_++];
      *ended = true;
      // CR LF is one line end. A read that fails right after the CR is
      // reported by the next read, not taken for the end of the file.
      if (c == '\r' && Fill() && buffer_[pos_] == '\n') ++pos_;
      return true;
    }
    if (!Fill()) {
      if (!error_.empty()) {
        *err = error_;
        return false;
      }
      *ended = true;  // the last line, without a line end
      return true;
    }
  }
}

bool BufferedTextStream::AtEndOfStream() { return !Fill() && error_.empty(); }

bool BufferedTextStream::Close(std::string* err) {
  if (closed_) return true;
  closed_ = true;
  return CloseFile(err);
}

bool BufferedTextStream::Fill() {
  if (pos_ < end_) return true;
  if (closed_ || !error_.empty()) return false;
  const long n = ReadBytes(buffer_, sizeof buffer_, &error_);
  if (n < 0 && error_.empty()) error_ = "read failed";
  pos_ = 0;
  end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  return end_ > 0;
}

long TextInMemory::ReadBytes(char* buffer, std::size_t size, std::string*) {
  const std::size_t n = std::min(size, text_.size() - at_);
  std::memcpy(buffer, text_.data() + at_, n);
  at_ += n;
  return static_cast<long>(n);
}

bool TextInMemory::CloseFile(std::string*) { return true; }
