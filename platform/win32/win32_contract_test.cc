// The ports' contracts, run against the Windows layer.
#include "platform/win32/windows_api.h"
//
#include "platform/contract/file_system_contract.h"
#include "platform/contract/registry_contract.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"

namespace {

// A registry without the contract's key: it is removed first from the view
// the layer uses.
std::unique_ptr<Registry> CleanRegistry() {
  HKEY parent = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendrel", 0, nullptr, 0,
                      KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &parent,
                      nullptr) == ERROR_SUCCESS) {
    RegDeleteTreeA(parent, "Contract Test");
    RegCloseKey(parent);
  }
  return std::make_unique<Win32Registry>();
}

INSTANTIATE_TEST_SUITE_P(Win32, FileSystemContract,
                         testing::Values(FileSystemFactory{
                             "Win32",
                             [] { return std::make_unique<Win32FileSystem>(); }}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Win32, RegistryContract,
                         testing::Values(RegistryFactory{"Win32", CleanRegistry}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
