// The line reading that every layer's text stream shares: a buffer over the
// layer's own reads, with CR LF, LF and a lone CR all ending a line.
#ifndef PLATFORM_BUFFERED_TEXT_STREAM_H_
#define PLATFORM_BUFFERED_TEXT_STREAM_H_

#include <string>
#include <utility>

#include "platform/file_system.h"

class BufferedTextStream : public TextStream {
 public:
  bool ReadLineUpTo(std::string* line, std::size_t max, bool* ended,
                    std::string* err) override;
  bool AtEndOfStream() override;
  bool Close(std::string* err) override;

 protected:
  // Reads up to |size| bytes into |buffer|. Returns how many, 0 at the end of
  // the file, or -1 with |err| set when the read failed.
  virtual long ReadBytes(char* buffer, std::size_t size, std::string* err) = 0;
  // Closes the file. Returns false, with |err| set, when that failed.
  virtual bool CloseFile(std::string* err) = 0;

 private:
  // Makes sure an unread byte is in the buffer. Returns false at the end of
  // the file or after a read error (kept in error_).
  bool Fill();

  char buffer_[1 << 16];
  std::size_t pos_ = 0, end_ = 0;
  bool closed_ = false;
  std::string error_;
};

// A text held in memory, read line by line as a file would be.
class TextInMemory : public BufferedTextStream {
 public:
  explicit TextInMemory(std::string text) : text_(std::move(text)) {}

 protected:
  long ReadBytes(char* buffer, std::size_t size, std::string* err) override;
  bool CloseFile(std::string* err) override;

 private:
  std::string text_;
  std::size_t at_ = 0;
};

#endif  // PLATFORM_BUFFERED_TEXT_STREAM_H_
