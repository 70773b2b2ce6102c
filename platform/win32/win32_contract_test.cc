// The ports' contracts, run against the Windows layer.
#include "platform/win32/windows_api.h"
//
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/contract/file_system_contract.h"
#include "platform/contract/record_store_contract.h"
#include "platform/contract/registry_contract.h"
#include "platform/win32/file_owner.h"
#include "platform/win32/file_stamps.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_event_log.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_record_store.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window.h"
#include "registry/product.h"

namespace {

// A registry without the contract's key: it is removed first from the view
// the layer uses.
std::unique_ptr<Registry> CleanRegistry() {
  // The parent key is opened, or made if absent, in the 32-bit view, and only the subtree below it
  // is deleted. If it cannot be opened, the removal is skipped and the registry is returned all
  // the same.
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
  // Checks both ways of copying, one file and a whole tree with a subfolder, since each must carry
  // the attributes over.
  TempDir dir;
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  WriteFile(dir / "src/a.txt", "a");
  WriteFile(dir / "src/sub/b.txt", "b");
  // Set only after both files are written: once read-only, they could not be opened for writing
  // again.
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
    // The mask keeps three bits and the result must equal two of them, so hidden and system have
    // to be set and read-only clear. Other bits, such as the archive bit, do not matter here.
    EXPECT_EQ(attributes & (kept | FILE_ATTRIBUTE_READONLY), kept) << copy;
  }
  // The copy can be replaced by the next run.
  EXPECT_TRUE(files.CopyFile(root + "\\src\\a.txt", root + "\\a.txt", &err)) << err;
}

// A delivery, a product folder and their neighbours, with the file system
// bounded to the first two.
class Win32Bounds : public testing::Test {
 protected:
  // The folder product2 is there because its name begins with product: a bound compared as bare
  // text, without regard to where a folder name ends, would let it through.
  void SetUp() override {
    WriteFile(dir_ / "delivery/info.txt", "Media\r\n");
    WriteFile(dir_ / "delivery/Media/a.txt", "a");
    WriteFile(dir_ / "outside/secret.txt", "secret");
    fs::create_directories(dir_ / "product");
    fs::create_directories(dir_ / "product2");
    // One bound is given without a closing backslash and the other with one, so both spellings
    // have to work.
    files_.SetBounds(P("delivery"), P("product") + "\\");
  }
  // Joins with a backslash and leaves |rel| as written, so that a .. in it reaches the file system
  // layer unresolved.
  std::string P(const std::string& rel) const {
    return dir_.path().string() + "\\" + rel;
  }

  // Declared before files_, so it is destroyed after it: the folder object outlives the layer that
  // works in it.
  TempDir dir_;
  Win32FileSystem files_;
};

// Each case names a call and the end of its error text. The cases run in order on one tree, which
// is compared as a whole afterwards, so a refused call that still wrote something shows up even if
// its error was right.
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
         // The error is expected to name the resolved path, outside\secret.txt, and not the
         // spelling with .. that was passed in.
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
         // The text begins with the product folder's own path, so only a check made after .. is
         // resolved can refuse it.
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
         // Only whether a reader came back counts here; it is dropped at once, which leaves the
         // file free for later cases.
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
    // An empty err_end means the call must succeed. The next check then says nothing, since every
    // text ends with the empty one; for refused calls it compares the end alone, because the start
    // holds the temporary folder's path.
    EXPECT_EQ(c.call(&err), c.err_end.empty()) << c.what << ": " << err;
    EXPECT_TRUE(err.ends_with(c.err_end)) << c.what << ": " << err;
  }
  // The four allowed writes and nothing else: s.txt or Outside here would mean that a refused copy
  // had left something behind.
  EXPECT_EQ(ReadTree(dir_ / "product"), (std::map<std::string, std::string>{
                                            {"About", "<folder>"},
                                            {"Media", "<folder>"},
                                            {"Media/a.txt", "a"},
                                            {"info.txt", "Media\r\n"},
                                        }));
  EXPECT_TRUE(fs::is_empty(dir_ / "product2"));
}

// An empty product bound must mean that no place may be written, not that every place may. The
// product folder exists, so the calls cannot fail merely because their target's parent is absent.
TEST_F(Win32Bounds, NoWritesAtAllWithoutAProductFolder) {
  // Takes the place of the bounds that SetUp gave.
  files_.SetBounds(P("delivery"), "");
  std::string err;
  EXPECT_FALSE(files_.CreateFolder(P("product\\About"), &err));
  EXPECT_FALSE(files_.CopyFile(P("delivery\\info.txt"), P("product\\info.txt"), &err));
  EXPECT_FALSE(files_.CopyFolder(P("delivery\\Media"), P("product\\Media"), &err));
  EXPECT_TRUE(fs::is_empty(dir_ / "product"));
  // Reading the delivery stays allowed.
  EXPECT_NE(files_.OpenTextFile(P("delivery\\info.txt"), &err), nullptr) << err;
}

// A path counts as missing whether its last part or a folder on the way is absent, and so does the
// empty path. NUL can be opened like a file on Windows but is a device, so it must come out as
// neither file nor folder.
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
  // SetBounds is not called, so the refusal has to come from the check of what was opened and not
  // from where it lies.
  TempDir dir;
  Win32FileSystem files;
  std::string err;
  EXPECT_EQ(files.OpenTextFile("NUL", &err), nullptr);
  EXPECT_EQ(err, "NUL is not a regular file");
  // Cleared so that the second message is proved to come from CopyFile and not left over from the
  // call above.
  err.clear();
  EXPECT_FALSE(files.CopyFile("NUL", (dir / "copy.txt").string(), &err));
  EXPECT_EQ(err, "NUL is not a regular file");
  // The folder must hold no copy.txt and no temporary file either: a refused source leaves nothing
  // behind.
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
  // The right text under the final name is not enough: each file that stood there before must also
  // keep its old content.
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(ReadFile(dir / ("dst/" + stem + std::to_string(n) + ".part")), "stale");
}

// The uninstall command names the program copy as one argument, whatever
// its path holds, as Windows splits a command line.
TEST(Win32RecordStore, ArgumentsAreQuotedAsWindowsSplitsThem) {
  // Backslashes are doubled only where a quote follows them. One at the end becomes two, before
  // the closing quote; two become four; the one before the inner quote becomes two plus one that
  // escapes the quote, three in all. Those in the middle of a\\b c stay two.
  const struct {
    std::wstring argument;
    std::wstring quoted;
  } cases[] = {
      {L"C:\\ProgramData\\Velmoric Setup\\module-setup.exe",
       L"\"C:\\ProgramData\\Velmoric Setup\\module-setup.exe\""},
      {L"C:\\with space\\", L"\"C:\\with space\\\\\""},
      {L"C:\\two\\\\", L"\"C:\\two\\\\\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"a\\\\b c", L"\"a\\\\b c\""},
      {L"", L"\"\""},
  };
  for (const auto& c : cases) {
    const std::wstring quoted = QuotedArgument(c.argument);
    EXPECT_EQ(quoted, c.quoted) << Narrow(c.argument);
    int count = 0;
    // Windows splits the first word of a command line by simpler rules, as a program name. With
    // setup.exe in front, the tested argument comes second and is split by the ordinary ones.
    LPWSTR* argv =
        CommandLineToArgvW((L"setup.exe " + quoted + L" /uninstall").c_str(), &count);
    ASSERT_NE(argv, nullptr);
    // A quote closed too early or too late would split the argument or swallow /uninstall, and the
    // count would not be 3. It is asserted before argv is indexed.
    ASSERT_EQ(count, 3) << Narrow(quoted);
    EXPECT_EQ(std::wstring(argv[1]), c.argument) << Narrow(quoted);
    EXPECT_EQ(std::wstring(argv[2]), L"/uninstall") << Narrow(quoted);
    // The array and its strings are one block, so a single LocalFree releases both.
    LocalFree(argv);
  }
}

// A file held open by a program that writes to it is there, only unread: it
// must not be taken for gone.
TEST(Win32FileSystem, InspectTellsAFileHeldOpenFromNothing) {
  TempDir dir;
  WriteFile(dir / "product/held.txt", "abc");
  fs::create_directories(dir / "delivery");
  const std::string root = dir.path().string();
  Win32FileSystem files;
  files.SetBounds(root + "\\delivery", root + "\\product");
  // A share mode of 0 shuts out every other open for reading or writing, even from this same
  // process, until the handle is closed.
  ScopedHandle writer(CreateFileW((dir / "product/held.txt").wstring().c_str(),
                                  GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(writer.valid());
  FileFacts facts;
  std::string err;
  // The call fails, yet the kind must be filled in: that is how a caller tells a file it cannot
  // read from one that is not there.
  EXPECT_FALSE(files.Inspect(root + "\\product\\held.txt", 3, &facts, &err));
  EXPECT_EQ(facts.kind, FileKind::kFile);
  EXPECT_NE(err.find("held.txt"), std::string::npos) << err;
  // Closed before the second call, which must now succeed; the digest expected below is the
  // SHA-256 of the three bytes abc.
  writer.Close();
  ASSERT_TRUE(files.Inspect(root + "\\product\\held.txt", 3, &facts, &err)) << err;
  EXPECT_EQ(facts.sha256,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A file given an entry of its own that lets every account write to it is
// not as the install made it; one that only inherits its folder's list is.
TEST(Win32FileSystem, InspectTellsAFileEveryAccountMayWriteTo) {
  TempDir dir;
  WriteFile(dir / "product/plain.txt", "abc");
  WriteFile(dir / "product/open.txt", "abc");
  fs::create_directories(dir / "delivery");
  const std::string root = dir.path().string();
  // Everyone, allowed to write, on the file itself.
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = FILE_GENERIC_WRITE | FILE_GENERIC_READ;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &access, nullptr, &acl),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::wstring open = (dir / "product/open.txt").wstring();
  const DWORD set =
      SetNamedSecurityInfoW(open.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl, nullptr);
  LocalFree(acl);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));

  Win32FileSystem files;
  files.SetBounds(root + "\\delivery", root + "\\product");
  FileFacts facts;
  std::string err;
  ASSERT_TRUE(files.Inspect(root + "\\product\\plain.txt", 3, &facts, &err)) << err;
  EXPECT_FALSE(facts.loose) << facts.why_loose;
  ASSERT_TRUE(files.Inspect(root + "\\product\\open.txt", 3, &facts, &err)) << err;
  EXPECT_TRUE(facts.loose);
  EXPECT_EQ(facts.why_loose, "Everyone may write to it");
}

// A store below |dir| with the records |ids| saved.
std::unique_ptr<Win32RecordStore> StoreWith(const TempDir& dir,
                                            std::initializer_list<const char*> ids) {
  // The store is handed the program's path when it is made and the info file's path at each save,
  // so both are written first.
  WriteFile(dir / "program.exe", "the program");
  WriteFile(dir / "info.txt", "Media\r\n");
  auto store = std::make_unique<Win32RecordStore>(Widen((dir / "records").string()),
                                                  Widen((dir / "program.exe").string()));
  for (const char* id : ids) {
    std::string err;
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function that returns
    // the store cannot do.
    EXPECT_TRUE(store->Save(id, "record\n", (dir / "info.txt").string(), &err)) << err;
  }
  return store;
}

// Only a record that is not there at all is missing. One that is there but
// cannot be read is a failure, and so is one longer than any run writes,
// which is not read at all.
TEST(Win32RecordStore, LoadTellsAMissingRecordFromOneThatCannotBeRead) {
  // All four records are saved properly first and three are then spoiled, each in its own way, so
  // that Plain shows the setup itself is sound.
  TempDir dir;
  auto store = StoreWith(dir, {"Huge", "Folder", "NoRecord", "Plain"});
  const fs::path records = dir / "records";
  {
    // The inner block closes this unshared handle before Load runs; otherwise Huge would fail for
    // being in use and not for its length.
    ScopedHandle huge(CreateFileW((records / "Huge/record.txt").wstring().c_str(),
                                  GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(huge.valid());
    LARGE_INTEGER end;
    // One byte over the limit, the smallest length that must be refused. Moving the end of the
    // file sets it without writing the content.
    end.QuadPart = static_cast<LONGLONG>(kMaxRecordBytes) + 1;
    ASSERT_TRUE(SetFilePointerEx(huge.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(huge.get()));
  }
  fs::remove(records / "Folder/record.txt");
  // A folder in the file's place: the name exists, so the record is not missing, but there is no
  // text to read.
  fs::create_directory(records / "Folder/record.txt");
  // Only the file goes and the record's folder stays, so this differs from NeverSaved, which has
  // neither; both must count as missing.
  fs::remove(records / "NoRecord/record.txt");
  const struct {
    const char* id;
    bool loaded;
    bool missing;
  } cases[] = {
      {"Plain", true, false},   {"NeverSaved", false, true}, {"NoRecord", false, true},
      {"Folder", false, false}, {"Huge", false, false},
  };
  for (const auto& c : cases) {
    std::string text, err;
    // Starts as the opposite of what is expected, so a Load that leaves |missing| untouched fails
    // the case, on success as well.
    bool missing = !c.missing;
    EXPECT_EQ(store->Load(c.id, &text, &missing, &err), c.loaded) << c.id;
    EXPECT_EQ(missing, c.missing) << c.id;
    if (!c.loaded) {
      EXPECT_NE(err.find(c.id), std::string::npos) << c.id << ": " << err;
    }
  }
}

// The file id of |path|, not followed if a link; 0 when it cannot be opened.
std::uint64_t FileIdOf(const fs::path& path) {
  const ScopedHandle file(CreateFileW(
      path.wstring().c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return 0;
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// Gives Everyone the right to write |path|, in an access list of its own.
DWORD OpenToEveryone(const fs::path& path) {
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size)) return GetLastError();
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = FILE_GENERIC_WRITE | FILE_GENERIC_READ;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  if (const DWORD made = SetEntriesInAclW(1, &access, nullptr, &acl);
      made != ERROR_SUCCESS)
    return made;
  std::wstring name = path.wstring();
  const DWORD set =
      SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl, nullptr);
  LocalFree(acl);
  return set;
}

// Saving a record again: a stored copy that already holds what would be
// written, and that nobody but administrators could have written, stays (a
// reinstall then writes and flushes nothing in the store); every other copy
// is written anew, with what it must hold.
TEST(Win32RecordStore, SavingAgainRewritesOnlyTheCopiesThatDiffer) {
  constexpr char kId[] = "VelmoricCourses-0123456789abcdef";
  constexpr char kText[] = "record\n";
  const struct {
    const char* name;
    std::function<void(const TempDir&)> change;
    std::string text;
    std::vector<const char*> rewritten;
  } cases[] = {
      {"nothing changed", [](const TempDir&) {}, kText, {}},
      {"a longer record", [](const TempDir&) {}, "record, longer\n", {"record.txt"}},
      {"a record of the same length", [](const TempDir&) {}, "Record\n", {"record.txt"}},
      {"another program",
       [](const TempDir& d) { WriteFile(d / "program.exe", "the Program"); },
       kText,
       {"module-setup.exe"}},
      {"another manifest",
       [](const TempDir& d) { WriteFile(d / "info.txt", "Media\r\n1.1\r\n"); },
       kText,
       {"info.txt"}},
      {"a stored record everyone may write",
       [kId](const TempDir& d) {
         ASSERT_EQ(OpenToEveryone(d / "records" / kId / "record.txt"),
                   static_cast<DWORD>(ERROR_SUCCESS));
       },
       kText,
       {"record.txt"}},
      {"a stored record cut short",
       [kId](const TempDir& d) { WriteFile(d / "records" / kId / "record.txt", "rec"); },
       kText,
       {"record.txt"}},
      {"a stored manifest changed in place",
       [kId](const TempDir& d) {
         WriteFile(d / "records" / kId / "info.txt", "Media\r\nX");
       },
       kText,
       {"info.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto store = StoreWith(dir, {});
    const fs::path folder = dir / "records" / kId;
    const std::string manifest = (dir / "info.txt").string();
    std::string err;
    ASSERT_TRUE(store->Save(kId, kText, manifest, &err)) << err;
    c.change(dir);
    std::map<std::string, std::uint64_t> before;
    for (const char* name : {"record.txt", "info.txt", "module-setup.exe"}) {
      before[name] = FileIdOf(folder / name);
      ASSERT_NE(before[name], 0u) << name;
    }
    ASSERT_TRUE(store->Save(kId, c.text, manifest, &err)) << err;
    for (const auto& [name, id] : before) {
      const bool rewritten =
          std::find(c.rewritten.begin(), c.rewritten.end(), name) != c.rewritten.end();
      EXPECT_EQ(FileIdOf(folder / name) != id, rewritten) << name;
    }
    EXPECT_EQ(ReadFile(folder / "record.txt"), c.text);
    EXPECT_EQ(ReadFile(folder / "info.txt"), ReadFile(dir / "info.txt"));
    EXPECT_EQ(ReadFile(folder / "module-setup.exe"), ReadFile(dir / "program.exe"));
  }
}

// Which owners and access lists let only administrators change a file or
// folder, on descriptors as Windows gives them.
TEST(OnlyAdministratorsIn, NoOtherAccountMayChangeAnything) {
  constexpr char kTrustedInstaller[] =
      "S-1-5-80-956008885-3418522649-1831038044-1975481067-2085752136";
  const std::string program_files =
      std::string("O:") + kTrustedInstaller + "D:P(A;;FA;;;" + kTrustedInstaller +
      ")(A;OICIIO;GA;;;CO)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)"
      "(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;;0x1200a9;;;AC)";
  const struct {
    const char* name;
    std::string sddl;
    bool only;
    const char* also = "";
  } cases[] = {
      {"the record store's",
       "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
      {"Program Files", program_files, true},
      {"inherited, as below Program Files",
       "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)", true},
      {"owned by SYSTEM", "O:SYD:P(A;;FA;;;SY)", true},
      {"an empty list", "O:BAD:P", true},
      {"owned by a user", "O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)(A;;FA;;;BA)", false},
      {"owned by the account given", "O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)", true,
       "S-1-5-21-1-2-3-1001"},
      {"no list at all", "O:BA", false},
      {"users may modify", "O:BAD:P(A;;FA;;;BA)(A;;0x1301bf;;;BU)", false},
      {"users may delete it", "O:BAD:P(A;;FA;;;BA)(A;;SD;;;BU)", false},
      {"users may write its extended attributes", "O:BAD:P(A;;FA;;;BA)(A;;0x10;;;BU)",
       false},
      {"inherited modify for users", "O:BAD:AI(A;ID;FA;;;BA)(A;ID;0x1301bf;;;AU)", false},
      {"users may set times", "O:BAD:P(A;;FA;;;BA)(A;;FR;;;BU)(A;;0x100;;;BU)", false},
      {"users may delete what a folder holds", "O:BAD:P(A;;FA;;;BA)(A;;0x40;;;BU)",
       false},
      {"users may add files", "O:BAD:P(A;;FA;;;BA)(A;;0x2;;;BU)", false},
      {"users may change the list", "O:BAD:P(A;;FA;;;BA)(A;;WD;;;WD)", false},
      {"users may take it", "O:BAD:P(A;;FA;;;BA)(A;;WO;;;IU)", false},
      {"generic write for a user", "O:BAD:P(A;;GW;;;S-1-5-21-1-2-3-1001)", false},
      {"write for what is made inside only", "O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;BU)",
       true},
      {"write denied to everyone", "O:BAD:P(D;;FA;;;WD)(A;;FA;;;BA)", true},
      {"the account given, elsewhere", "O:BAD:P(A;;FA;;;S-1-5-21-1-2-3-1001)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        Widen(c.sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_EQ(OnlyAdministratorsIn(descriptor, c.also), c.only);
    LocalFree(descriptor);
  }
}

// Answers for the access rule where Wine cannot (it gives every file its
// user as owner, with full access): only administrators can change
// everything but what lies at one of |open|, paths ending so, which users
// may change too.
class FakeAccess : public AccessProbe {
 public:
  explicit FakeAccess(std::vector<std::wstring> open) : open_(std::move(open)) {}
  bool OnlyAdministrators(HANDLE file) override {
    wchar_t path[1024];
    const DWORD n = GetFinalPathNameByHandleW(file, path, 1024, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 1024) return false;
    const std::wstring at(path, n);
    for (const std::wstring& end : open_) {
      if (at.size() >= end.size() &&
          CompareStringOrdinal(at.c_str() + at.size() - end.size(),
                               static_cast<int>(end.size()), end.c_str(),
                               static_cast<int>(end.size()), TRUE) == CSTR_EQUAL) {
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<std::wstring> open_;
};

// What a copy told, and what an earlier install knew, by relative path.
class StampingObserver : public CopyObserver {
 public:
  bool Known(std::string_view relative, KnownContent* known) override {
    const auto it = known_.find(std::string(relative));
    if (it == known_.end()) return false;
    *known = it->second;
    return true;
  }
  void FileCopied(std::string_view relative, std::uint64_t size, std::string_view sha256,
                  CopyOutcome outcome, std::string_view stamps) override {
    seen[std::string(relative)] = {outcome, std::string(stamps)};
    if (outcome != CopyOutcome::kUnchanged || !stamps.empty()) {
      known_[std::string(relative)] = {size, std::string(sha256), false,
                                       std::string(stamps)};
    }
  }
  void FolderCreated(std::string_view) override {}
  struct Seen {
    CopyOutcome outcome;
    std::string stamps;
  };
  std::map<std::string, Seen> seen;
  std::map<std::string, KnownContent> known_;
};

// How the file at |path| looks, as its stamps take it.
FileLook LookAt(const fs::path& path) {
  const ScopedHandle file(CreateFileW(
      path.wstring().c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileLook look;
  EXPECT_TRUE(file.valid() && LookOfOpen(file.get(), &look)) << path;
  return look;
}

// A reinstall leaves a file unread only where its stamps match and nobody but
// administrators can change it and every folder from the product folder
// down. To show which files were read, the product's copy is changed and
// its stamps made to match what it now looks like, as changing it behind
// its stamps would leave them: a file left unread keeps the change, one read
// is copied again.
TEST(Win32FileSystem, AReinstallLeavesUnreadOnlyWhatOnlyAdministratorsCanChange) {
  const struct {
    const char* name;
    std::vector<std::wstring> open;  // where users may change things
    bool system = false;             // the system's own answer instead
    bool left_unread;
    const char* changed = "a.txt";  // the file changed behind its stamps
  } cases[] = {
      {"everything closed to users", {}, false, true},
      {"the file open to users", {L"\\product\\Media\\a.txt"}, false, false},
      {"its folder open to users", {L"\\product\\Media"}, false, false},
      {"the product folder open to users", {L"\\product"}, false, false},
      {"another file open to users", {L"\\product\\Media\\sub\\b.txt"}, false, true},
      {"files of this test's own account", {}, true, false},
      {"a folder below closed to users", {}, false, true, "sub\\b.txt"},
      {"a folder below open to users",
       {L"\\product\\Media\\sub"},
       false,
       false,
       "sub\\b.txt"},
      {"a folder below, another file open to users",
       {L"\\product\\Media\\a.txt"},
       false,
       true,
       "sub\\b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "delivery/Media/a.txt", "delivered");
    WriteFile(dir / "delivery/Media/sub/b.txt", "b");
    fs::create_directories(dir / "product");
    const std::string root = dir.path().string();
    FakeAccess fake(c.open);
    Win32FileSystem files(c.system ? SystemAccess() : fake);
    files.SetBounds(root + "\\delivery", root + "\\product\\");
    StampingObserver observer;
    files.SetCopyObserver(&observer);
    std::string err;
    const std::string from = root + "\\delivery\\Media", to = root + "\\product\\Media";
    ASSERT_TRUE(files.CopyFolder(from, to, &err)) << err;
    // The fresh copy stamps what it wrote; an unchanged reinstall finds the
    // stamps true.
    ASSERT_FALSE(observer.known_["a.txt"].stamps.empty());
    ASSERT_FALSE(observer.known_["sub\\b.txt"].stamps.empty());
    ASSERT_TRUE(files.CopyFolder(from, to, &err)) << err;
    EXPECT_EQ(observer.seen["a.txt"].outcome, CopyOutcome::kUnchanged);
    EXPECT_EQ(observer.seen["sub\\b.txt"].outcome, CopyOutcome::kUnchanged);

    const std::string changed = c.changed;
    const std::string other = changed == "a.txt" ? "sub\\b.txt" : "a.txt";
    const fs::path delivered = dir / "delivery/Media" / changed;
    const fs::path product = dir / "product/Media" / changed;
    const std::string bytes = ReadFile(delivered);
    std::string upper = bytes;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    WriteFile(product, upper);
    observer.known_[changed].stamps = StampsOf(LookAt(delivered), LookAt(product));
    ASSERT_TRUE(files.CopyFolder(from, to, &err)) << err;
    EXPECT_EQ(ReadFile(product), c.left_unread ? upper : bytes);
    EXPECT_EQ(observer.seen[changed].outcome,
              c.left_unread ? CopyOutcome::kUnchanged : CopyOutcome::kReplaced);
    EXPECT_EQ(observer.seen[other].outcome, CopyOutcome::kUnchanged);
  }
}

// Stamps are kept beside the record, left alone when they are the same,
// and go with it.
TEST(Win32RecordStore, KeepsStampsBesideTheRecordAndRemovesThemWithIt) {
  constexpr char kId[] = "VelmoricCourses-0123456789abcdef";
  TempDir dir;
  auto store = StoreWith(dir, {kId});
  std::string err, text;
  EXPECT_FALSE(store->LoadStamps(kId, &text));
  ASSERT_TRUE(store->SaveStamps(kId, "stamps\n", &err)) << err;
  const std::uint64_t id = FileIdOf(dir / "records" / kId / "stamps.txt");
  ASSERT_TRUE(store->SaveStamps(kId, "stamps\n", &err)) << err;
  EXPECT_EQ(FileIdOf(dir / "records" / kId / "stamps.txt"), id);
  ASSERT_TRUE(store->LoadStamps(kId, &text));
  EXPECT_EQ(text, "stamps\n");
  EXPECT_FALSE(store->LoadStamps("..", &text));
  ASSERT_TRUE(store->Remove(kId, &err)) << err;
  EXPECT_FALSE(store->LoadStamps(kId, &text));
  EXPECT_FALSE(fs::exists(dir / "records" / kId));
}

// A lock file that is no plain file is refused, not taken for another run's
// hold.
TEST(Win32RecordStore, ALockFileThatIsNoPlainFileIsNotTaken) {
  // A folder takes the lock file's name. The save in StoreWith comes first, because
  // create_directory makes one level only and needs the records folder to be there.
  TempDir dir;
  auto store = StoreWith(dir, {"Kept"});
  fs::create_directory(dir / "records/run.lock");
  std::string err;
  EXPECT_EQ(store->TryLock(&err), LockState::kFailed);
  EXPECT_NE(err.find("run.lock"), std::string::npos) << err;
}

// The event source's message file follows the records, set once a run as
// it lets go of the lock, not by each save or removal: a stored record's
// program copy, another record's once that one goes, none after the last;
// and a store that does not keep the source leaves it alone.
TEST(Win32RecordStore, KeepsTheEventSourceWithAStoredRecordsProgramCopy) {
  std::string err;
  ASSERT_TRUE(UnregisterRunEventSource(&err)) << err;
  TempDir dir, other;
  StoreWith(other, {"Elsewhere"});
  EXPECT_EQ(RunEventMessageFile(), L"");
  auto store = StoreWith(dir, {});
  store->KeepEventSource();
  const auto copy = [&](const char* id) {
    return Widen((dir / "records").string()) + L"\\" + Widen(id) + L"\\module-setup.exe";
  };
  ASSERT_TRUE(store->Save("A", "record\n", (dir / "info.txt").string(), &err)) << err;
  ASSERT_TRUE(store->Save("B", "record\n", (dir / "info.txt").string(), &err)) << err;
  EXPECT_EQ(RunEventMessageFile(), L"");
  store->Unlock();
  EXPECT_EQ(Narrow(RunEventMessageFile()), Narrow(copy("A")));
  ASSERT_TRUE(store->Remove("A", &err)) << err;
  EXPECT_EQ(Narrow(RunEventMessageFile()), Narrow(copy("A")));
  store->Unlock();
  EXPECT_EQ(Narrow(RunEventMessageFile()), Narrow(copy("B")));
  ASSERT_TRUE(store->Remove("B", &err)) << err;
  store->Unlock();
  EXPECT_EQ(RunEventMessageFile(), L"");
}

// Only a program copy that is there, and is the store's own, is named as the
// event source's message file. Whatever stands under a record's name listed
// before it is passed over, even when an earlier run named it while it was
// still whole; and once no record holds such a copy the source goes.
TEST(Win32RecordStore, TheEventSourceNamesOnlyAProgramCopyOfTheStoresOwn) {
  const auto records = [](const TempDir& d) { return d / "records"; };
  const auto save_a = [](const TempDir& d, Win32RecordStore& store) {
    std::string err;
    ASSERT_TRUE(store.Save("A", "record\n", (d / "info.txt").string(), &err)) << err;
  };
  const struct {
    const char* name;
    std::function<void(const TempDir&, Win32RecordStore&)> plant;
  } cases[] = {
      {"a file under a record's name",
       [&](const TempDir& d, Win32RecordStore&) {
         fs::create_directories(records(d));
         WriteFile(records(d) / "A", "planted");
       }},
      {"a record without its program copy",
       [&](const TempDir& d, Win32RecordStore& store) {
         save_a(d, store);
         fs::remove(records(d) / "A/module-setup.exe");
       }},
      {"a folder in the program copy's place",
       [&](const TempDir& d, Win32RecordStore& store) {
         save_a(d, store);
         fs::remove(records(d) / "A/module-setup.exe");
         fs::create_directory(records(d) / "A/module-setup.exe");
       }},
      {"a program copy everyone may write",
       [&](const TempDir& d, Win32RecordStore& store) {
         save_a(d, store);
         ASSERT_EQ(OpenToEveryone(records(d) / "A/module-setup.exe"),
                   static_cast<DWORD>(ERROR_SUCCESS));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    ASSERT_TRUE(UnregisterRunEventSource(&err)) << err;
    TempDir dir;
    auto store = StoreWith(dir, {});
    store->KeepEventSource();
    const auto copy = [&](const char* id) {
      return Narrow(Widen(records(dir).string()) + L"\\" + Widen(id) +
                    L"\\module-setup.exe");
    };
    c.plant(dir, *store);
    ASSERT_TRUE(store->Save("B", "record\n", (dir / "info.txt").string(), &err)) << err;
    store->Unlock();
    EXPECT_EQ(Narrow(RunEventMessageFile()), copy("B"));
    // Named by an earlier run, before it went as it is now.
    ASSERT_TRUE(RegisterRunEventSource(Widen(copy("A")), &err)) << err;
    ASSERT_TRUE(store->Save("B", "record\n", (dir / "info.txt").string(), &err)) << err;
    store->Unlock();
    EXPECT_EQ(Narrow(RunEventMessageFile()), copy("B"));
    ASSERT_TRUE(store->Remove("B", &err)) << err;
    store->Unlock();
    EXPECT_EQ(RunEventMessageFile(), L"");
  }
}

// An uninstall killed once the last record's folder was gone, before the
// event source went: the run that settles it removes what is left of the
// record, and as it lets go of the lock the source goes too.
TEST(Win32RecordStore, ARunThatFindsTheLastRecordHalfRemovedTakesTheEventSourceAway) {
  std::string err;
  ASSERT_TRUE(UnregisterRunEventSource(&err)) << err;
  TempDir dir;
  {
    auto killed = StoreWith(dir, {});
    killed->KeepEventSource();
    ASSERT_TRUE(killed->Save("A", "record\n", (dir / "info.txt").string(), &err)) << err;
    killed->Unlock();
    ASSERT_NE(RunEventMessageFile(), L"");
  }
  fs::remove_all(dir / "records" / "A");
  auto next = StoreWith(dir, {});
  next->KeepEventSource();
  std::string text;
  bool missing = false;
  EXPECT_FALSE(next->Load("A", &text, &missing, &err));
  EXPECT_TRUE(missing);
  next->Remove("A", &err);
  next->Unlock();
  EXPECT_EQ(RunEventMessageFile(), L"");
}

// The texts of the labels on the top-level window |caption|, in order.
std::vector<std::string> LabelTexts(const wchar_t* caption) {
  // Gives an empty list when no such window exists, which the window test relies on after
  // unloading.
  std::vector<std::string> texts;
  HWND window = FindWindowW(nullptr, caption);
  if (!window) return texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM found) {
        // Longer texts are cut to fit, the label text to 255 characters, so a test must keep its
        // labels shorter than that.
        wchar_t kind[16] = {}, text[256] = {};
        GetClassNameW(child, kind, 16);
        if (lstrcmpiW(kind, L"Static") == 0) {
          GetWindowTextW(child, text, 256);
          // The callback can capture nothing, being a plain function pointer to Windows, so the
          // list travels as the LPARAM.
          reinterpret_cast<std::vector<std::string>*>(found)->push_back(Narrow(text));
        }
        // TRUE goes on to the next child; FALSE would end the listing early.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// A status takes the place of the label named Label1 alone, and an empty one
// gives the label its own text back; with no window there is nothing to set.
TEST(Win32Window, ShowStatusReplacesTheStatusLabelAndGivesItBack) {
  // Label1 stands second, so a status put on the first label, or on every label, would show in the
  // lists compared below.
  static constexpr WindowLabel kLabels[] = {
      {"Label3", "Installing.......", 120, 120, 4000, 375, 0, "Arial", 11.25, true, true},
      {"Label1", "Copying files", 120, 1920, 4000, 255, 0, "Arial", 11.25, true, true},
  };
  static constexpr WindowLayout kLayout = {
      "Status", "Status test", 4680, 2370, 0xFFFFFF, kLabels, 360, 600, 3975, 1095,
  };
  Win32Window window(GetModuleHandleW(nullptr));
  // Set before any window exists: it must neither fail nor be remembered, as the window then opens
  // with Copying files.
  window.ShowStatus("Waiting");
  window.ShowInstallWindow(kLayout, nullptr);
  EXPECT_EQ(LabelTexts(L"Status test"),
            (std::vector<std::string>{"Installing.......", "Copying files"}));
  window.ShowStatus("Waiting for another installation to finish");
  EXPECT_EQ(LabelTexts(L"Status test"),
            (std::vector<std::string>{"Installing.......",
                                      "Waiting for another installation to finish"}));
  window.ShowStatus("");
  EXPECT_EQ(LabelTexts(L"Status test"),
            (std::vector<std::string>{"Installing.......", "Copying files"}));
  window.UnloadInstallWindow();
  // After unloading, a status must not bring the window back.
  window.ShowStatus("Waiting");
  EXPECT_TRUE(LabelTexts(L"Status test").empty());
}

// Twice: with the system's own answer, which on this test's files (the
// user's own) never lets a file stay unread, and with every file and folder
// taken as closed to all but administrators, as in a product folder below
// Program Files.
INSTANTIATE_TEST_SUITE_P(
    Win32, FileSystemContract,
    testing::Values(FileSystemFactory{"Win32",
                                      [] { return std::make_unique<Win32FileSystem>(); },
                                      /*trusts_stamps=*/false},
                    FileSystemFactory{"Win32OnlyAdministrators",
                                      [] {
                                        static FakeAccess closed({});
                                        return std::make_unique<Win32FileSystem>(closed);
                                      }}),
    [](const auto& info) { return info.param.name; });

// CleanRegistry is passed as a function, not called here, so the key is removed each time the
// contract asks for a registry.
INSTANTIATE_TEST_SUITE_P(Win32, RegistryContract,
                         testing::Values(RegistryFactory{"Win32", CleanRegistry}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Win32, RecordStoreContract,
    testing::Values(RecordStoreFactory{
        "Win32",
        [](const std::string& root, const std::string& program, const std::string&) {
          // The third text the factory is given has no use in this store and is ignored; the two
          // paths are widened, as the store takes wide ones.
          return std::make_unique<Win32RecordStore>(Widen(root), Widen(program));
        }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
