// What every file-system layer must do, as tests that run against any of
// them. Each layer's test program instantiates FileSystemContract with a
// factory for its own file system.
#ifndef PLATFORM_CONTRACT_FILE_SYSTEM_CONTRACT_H_
#define PLATFORM_CONTRACT_FILE_SYSTEM_CONTRACT_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/file_system.h"
#include "tests/test_support.h"

struct FileSystemFactory {
  std::string name;
  std::function<std::unique_ptr<FileSystem>()> make;
  // Whether the layer leaves a file whose stamps match unread on this
  // test's files: a layer may keep stamps and still read the files its rule
  // does not trust.
  bool trusts_stamps = true;
  friend void PrintTo(const FileSystemFactory& f, std::ostream* os) { *os << f.name; }
};

class FileSystemContract : public testing::TestWithParam<FileSystemFactory> {
 protected:
  void SetUp() override { files_ = GetParam().make(); }
  // The installer's form of a path below the scratch folder: "\" separated.
  std::string P(const std::string& rel) const {
    std::string path = dir_.path().string() + "\\" + rel;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
  fs::path N(const std::string& rel) const { return dir_ / rel; }

  TempDir dir_;
  std::unique_ptr<FileSystem> files_;
};

#endif  // PLATFORM_CONTRACT_FILE_SYSTEM_CONTRACT_H_
