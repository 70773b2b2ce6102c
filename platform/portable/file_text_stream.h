// A text file read through a buffer, so a manifest of any size costs the
// same memory.
#ifndef PLATFORM_PORTABLE_FILE_TEXT_STREAM_H_
#define PLATFORM_PORTABLE_FILE_TEXT_STREAM_H_

#include <cstddef>
#include <string>

#include "platform/buffered_text_stream.h"
#include "platform/portable/scoped_fd.h"

class FileTextStream : public BufferedTextStream {
 public:
  // Reads the open |fd| from where it stands, and closes it with the stream.
  explicit FileTextStream(ScopedFd fd) : fd_(std::move(fd)) {}

 protected:
  // Reads at most |size| bytes into |buffer|: how many, 0 at the end, or -1
  // with |err| set.
  long ReadBytes(char* buffer, std::size_t size, std::string* err) override;
  // Closes the file; false, with |err| set, when that failed.
  bool CloseFile(std::string* err) override;

 private:
  ScopedFd fd_;
};

#endif  // PLATFORM_PORTABLE_FILE_TEXT_STREAM_H_
