// What every record-store layer must do, as tests that run against any of
// them. Each layer's test program instantiates RecordStoreContract with a
// factory that gives a store in a fresh folder.
#ifndef PLATFORM_CONTRACT_RECORD_STORE_CONTRACT_H_
#define PLATFORM_CONTRACT_RECORD_STORE_CONTRACT_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/record_store.h"

struct RecordStoreFactory {
  std::string name;
  // A store whose records live in the (missing) folder |root|, which copies
  // the file |program| as the program, and manifests only from inside the
  // folder |delivery|. Paths are the test system's own.
  std::function<std::unique_ptr<RecordStore>(
      const std::string& root, const std::string& program, const std::string& delivery)>
      make;
  friend void PrintTo(const RecordStoreFactory& f, std::ostream* os) { *os << f.name; }
};

class RecordStoreContract : public testing::TestWithParam<RecordStoreFactory> {};

#endif  // PLATFORM_CONTRACT_RECORD_STORE_CONTRACT_H_
