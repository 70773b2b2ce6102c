/*
 * Feeds the buffered stream raw bytes from a descriptor, and reports failures as errno text.
 */
#include "platform/portable/file_text_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

long FileTextStream::ReadBytes(char* buffer, std::size_t size, std::string* err) {
  ssize_t n;
  // A signal that interrupts before any byte arrives is no failure.
  do {
    n = ::read(fd_.get(), buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) *err = std::strerror(errno);
  return static_cast<long>(n);
}

bool FileTextStream::CloseFile(std::string* err) {
  if (fd_.Close()) return true;
  *err = std::strerror(errno);
  return false;
}
