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

// Hidden and system files stay so; read-only does not come along, or a later
// run could not replace the copy.
TEST(Win32FileSystem, CopiesCarryAttributesButReadOnly) {
  TempDir dir;
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  WriteFile(dir / "src/a.txt", "a");
  WriteFile(dir / "src/sub/b.txt", "b");
  for (const char* name : {"src/a.txt", "src/sub/b.txt"}) {
    ASSERT_TRUE(SetFileAttributesW((dir / name).wstring().c_str(),
                                   kept | FILE_ATTRIBUTE_READONLY));
  }
  Win32FileSystem files;
  std::string err;
  const std::string root = dir.path().string();
  ASSERT_TRUE(files.CopyFile(root + "\\src\\a.txt", root + "\\a.txt", &err)) << err;
  ASSERT_TRUE(files.CopyFolder(root + "\\src", root + "\\dst", &err)) << err;
  for (const char* copy : {"a.txt", "dst/a.txt", "dst/sub/b.txt"}) {
    const DWORD attributes = GetFileAttributesW((dir / copy).wstring().c_str());
    EXPECT_EQ(attributes & (kept | FILE_ATTRIBUTE_READONLY), kept) << copy;
  }
  // The copy can be replaced by the next run.
  EXPECT_TRUE(files.CopyFile(root + "\\src\\a.txt", root + "\\a.txt", &err)) << err;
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
