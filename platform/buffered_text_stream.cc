#include "platform/buffered_text_stream.h"

bool BufferedTextStream::ReadLine(std::string* line, std::string* err) {
  line->clear();
  err->clear();
  if (!Fill()) {
    *err = error_;
    return false;
  }
  while (true) {
    for (; pos_ < end_; ++pos_) {
      const char c = buffer_[pos_];
      if (c == '\n' || c == '\r') {
        ++pos_;
        // CR LF is one line end.
        if (c == '\r' && Fill() && buffer_[pos_] == '\n') ++pos_;
        return true;
      }
      line->push_back(c);
    }
    if (!Fill()) {
      if (error_.empty()) return true;  // the last line, without a line end
      *err = error_;
      return false;
    }
  }
}

bool BufferedTextStream::AtEndOfStream() { return !Fill(); }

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
