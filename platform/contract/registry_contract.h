// What every registry layer must do, as tests that run against any of them.
// Each layer's test program instantiates RegistryContract with a factory that
// gives a registry in which kContractKey does not exist yet.
#ifndef PLATFORM_CONTRACT_REGISTRY_CONTRACT_H_
#define PLATFORM_CONTRACT_REGISTRY_CONTRACT_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/registry.h"

// The key below HKEY_LOCAL_MACHINE that the contract tests write under.
inline const std::string kContractKey = "SOFTWARE\\Quendrel\\Contract Test";

struct RegistryFactory {
  std::string name;
  std::function<std::unique_ptr<Registry>()> make;
  friend void PrintTo(const RegistryFactory& f, std::ostream* os) { *os << f.name; }
};

class RegistryContract : public testing::TestWithParam<RegistryFactory> {
 protected:
  void SetUp() override { reg_ = GetParam().make(); }
  Registry& reg() { return *reg_; }
  std::unique_ptr<Registry> reg_;
};

#endif  // PLATFORM_CONTRACT_REGISTRY_CONTRACT_H_
