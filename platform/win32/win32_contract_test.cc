// The ports' contracts, run against the Windows layer.
#include "platform/win32/windows_api.h"
//
#include <functional>

#include "platform/contract/file_system_contract.h"
#include "platform/contract/record_store_contract.h"
#include "platform/contract/registry_contract.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_record_store.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_text.h"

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

// A delivery, a product folder and their neighbours, with the file system
// bounded to the first two.
class Win32Bounds : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "delivery/info.txt", "Media\r\n");
    WriteFile(dir_ / "delivery/Media/a.txt", "a");
    WriteFile(dir_ / "outside/secret.txt", "secret");
    fs::create_directories(dir_ / "product");
    fs::create_directories(dir_ / "product2");
    files_.SetBounds(P("delivery"), P("product") + "\\");
  }
  std::string P(const std::string& rel) const {
    return dir_.path().string() + "\\" + rel;
  }

  TempDir dir_;
  Win32FileSystem files_;
};

TEST_F(Win32Bounds, ReadsAndWritesStayInTheirFolders) {
  const struct {
    const char* what;
    std::function<bool(std::string*)> call;
    std::string err_end;  // empty: allowed
  } cases[] = {
      {"a file from the delivery into the product",
       [&](std::string* err) {
         return files_.CopyFile(P("delivery\\info.txt"), P("product\\info.txt"), err);
       },
       ""},
      {"a file from outside the delivery",
       [&](std::string* err) {
         return files_.CopyFile(P("outside\\secret.txt"), P("product\\s.txt"), err);
       },
       "outside\\secret.txt lies outside the delivery folder; not followed"},
      {"a way out of the delivery by ..",
       [&](std::string* err) {
         return files_.CopyFile(P("delivery\\..\\outside\\secret.txt"),
                                P("product\\s.txt"), err);
       },
       "outside\\secret.txt lies outside the delivery folder; not followed"},
      {"a file into a folder whose name begins with the product's",
       [&](std::string* err) {
         return files_.CopyFile(P("delivery\\info.txt"), P("product2\\info.txt"), err);
       },
       "product2\\info.txt lies outside the product folder"},
      {"a way out of the product by ..",
       [&](std::string* err) {
         return files_.CopyFile(P("delivery\\info.txt"),
                                P("product\\..\\product2\\info.txt"), err);
       },
       "product2\\info.txt lies outside the product folder"},
      {"a folder in the product",
       [&](std::string* err) { return files_.CreateFolder(P("product\\About"), err); },
       ""},
      {"a folder outside the product",
       [&](std::string* err) { return files_.CreateFolder(P("product2\\About"), err); },
       "product2\\About lies outside the product folder"},
      {"a content folder into the product",
       [&](std::string* err) {
         return files_.CopyFolder(P("delivery\\Media"), P("product\\Media"), err);
       },
       ""},
      {"a folder from outside the delivery",
       [&](std::string* err) {
         return files_.CopyFolder(P("outside"), P("product\\Outside"), err);
       },
       "outside lies outside the delivery folder; not followed"},
      {"a content folder to outside the product",
       [&](std::string* err) {
         return files_.CopyFolder(P("delivery\\Media"), P("product2\\Media"), err);
       },
       "product2\\Media lies outside the product folder"},
      {"the manifest",
       [&](std::string* err) {
         return files_.OpenTextFile(P("delivery\\info.txt"), err) != nullptr;
       },
       ""},
      {"a text from outside the delivery",
       [&](std::string* err) {
         return files_.OpenTextFile(P("outside\\secret.txt"), err) != nullptr;
       },
       "outside\\secret.txt lies outside the delivery folder; not followed"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(c.call(&err), c.err_end.empty()) << c.what << ": " << err;
    EXPECT_TRUE(err.ends_with(c.err_end)) << c.what << ": " << err;
  }
  EXPECT_EQ(ReadTree(dir_ / "product"), (std::map<std::string, std::string>{
                                            {"About", "<folder>"},
                                            {"Media", "<folder>"},
                                            {"Media/a.txt", "a"},
                                            {"info.txt", "Media\r\n"},
                                        }));
  EXPECT_TRUE(fs::is_empty(dir_ / "product2"));
}

TEST_F(Win32Bounds, NoWritesAtAllWithoutAProductFolder) {
  files_.SetBounds(P("delivery"), "");
  std::string err;
  EXPECT_FALSE(files_.CreateFolder(P("product\\About"), &err));
  EXPECT_FALSE(files_.CopyFile(P("delivery\\info.txt"), P("product\\info.txt"), &err));
  EXPECT_FALSE(files_.CopyFolder(P("delivery\\Media"), P("product\\Media"), &err));
  EXPECT_TRUE(fs::is_empty(dir_ / "product"));
  // Reading the delivery stays allowed.
  EXPECT_NE(files_.OpenTextFile(P("delivery\\info.txt"), &err), nullptr) << err;
}

TEST(Win32FileSystem, KindOfTellsFilesFoldersAndDevices) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  const std::string root = dir.path().string();
  Win32FileSystem files;
  const struct {
    std::string path;
    FileKind kind;
  } cases[] = {
      {root + "\\a.txt", FileKind::kFile},
      {root, FileKind::kFolder},
      {root + "\\missing.txt", FileKind::kMissing},
      {root + "\\missing\\a.txt", FileKind::kMissing},
      {"", FileKind::kMissing},
      {"NUL", FileKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(files.KindOf(c.path), c.kind) << c.path;
}

// A device answers reads with anything, or never: it is not read even when
// nothing is bounded.
TEST(Win32FileSystem, DevicesAreNeverRead) {
  TempDir dir;
  Win32FileSystem files;
  std::string err;
  EXPECT_EQ(files.OpenTextFile("NUL", &err), nullptr);
  EXPECT_EQ(err, "NUL is not a regular file");
  err.clear();
  EXPECT_FALSE(files.CopyFile("NUL", (dir / "copy.txt").string(), &err));
  EXPECT_EQ(err, "NUL is not a regular file");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The temporary name of a copy is always a new file: one that is already
// there (left by a dead run, or put there to catch the copy) is not opened.
TEST(Win32FileSystem, CopiesNeverWriteIntoAnExistingTemporaryName) {
  TempDir dir;
  WriteFile(dir / "src/a.txt", "new");
  const std::string stem = ".module-setup-" + std::to_string(GetCurrentProcessId()) + "-";
  for (int n = 1; n <= 3; ++n)
    WriteFile(dir / ("dst/" + stem + std::to_string(n) + ".part"), "stale");
  Win32FileSystem files;
  std::string err;
  const std::string root = dir.path().string();
  ASSERT_TRUE(files.CopyFile(root + "\\src\\a.txt", root + "\\dst\\a.txt", &err)) << err;
  EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "new");
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(ReadFile(dir / ("dst/" + stem + std::to_string(n) + ".part")), "stale");
}

// The same contract holds when a copy helper runs from the start and
// copies from a folder's first file on.
INSTANTIATE_TEST_SUITE_P(
    Win32, FileSystemContract,
    testing::Values(FileSystemFactory{"Win32",
                                      [] { return std::make_unique<Win32FileSystem>(); }},
                    FileSystemFactory{"Win32WithHelper",
                                      [] {
                                        auto files = std::make_unique<Win32FileSystem>();
                                        files->StartHelper();
                                        return files;
                                      }}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Win32, RegistryContract,
                         testing::Values(RegistryFactory{"Win32", CleanRegistry}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Win32, RecordStoreContract,
    testing::Values(RecordStoreFactory{
        "Win32",
        [](const std::string& root, const std::string& program, const std::string&) {
          return std::make_unique<Win32RecordStore>(Widen(root), Widen(program));
        }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
