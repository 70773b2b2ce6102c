// What every file-system layer must do, as tests that run against any of
// them. A layer's test file instantiates FileSystemContract with a factory.
#ifndef PLATFORM_CONTRACT_FILE_SYSTEM_CONTRACT_H_
#define PLATFORM_CONTRACT_FILE_SYSTEM_CONTRACT_H_

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/file_system.h"

struct FileSystemFactory {
  std::string name;
  std::function<std::unique_ptr<FileSystem>()> make;
  friend void PrintTo(const FileSystemFactory& f, std::ostream* os) { *os << f.name; }
};

#endif  // PLATFORM_CONTRACT_FILE_SYSTEM_CONTRACT_H_
