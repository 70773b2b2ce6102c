// The guard's decisions on a made-up disk with links, which Wine cannot make.
#include "platform/win32/path_guard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/win32/win32_text.h"

namespace {

constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
// Together with kFolder this bit stands for a junction or mount point, alone for a symbolic link
// to a file. The disk below uses both forms.
constexpr DWORD kLink = FILE_ATTRIBUTE_REPARSE_POINT;

// Names as the file system matches them, without regard to case.
struct NameLess {
  // Two names of which neither sorts before the other are one key, so a lookup of
  // \\?\c:\product\ABOUT finds the entry written \\?\C:\Product\About. The cases that differ only
  // in case rest on this.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// A disk of named entries with their attributes and resolved places, and
// open files as handles 1, 2, ... into |open|.
class FakeProbe : public PathProbe {
 public:
  struct OpenFile {
    // A FILE_TYPE_ value, as GetFileType would give it.
    DWORD type;
    std::wstring final_path;  // empty: cannot be found
  };

  // INVALID_FILE_ATTRIBUTES has every bit set, the link bit too. A missing name must therefore be
  // told apart before bits are tested, or a folder not yet made, such as Product\New, would pass
  // for a link.
  DWORD Attributes(const std::wstring& path) override {
    const auto it = attributes.find(path);
    return it == attributes.end() ? INVALID_FILE_ATTRIBUTES : it->second;
  }
  DWORD FileType(HANDLE file) override { return Get(file).type; }
  std::wstring FinalPath(HANDLE file) override {
    // Set on each call, even when a path is returned, so the error means something only beside an
    // empty result.
    SetLastError(ERROR_ACCESS_DENIED);
    return Get(file).final_path;
  }
  std::wstring FinalPathOf(const std::wstring& path) override {
    // A folder without an entry in |final_paths| gives an empty path and this error, which is how
    // the Missing folder below comes to be refused.
    SetLastError(ERROR_FILE_NOT_FOUND);
    const auto it = final_paths.find(path);
    return it == final_paths.end() ? std::wstring() : it->second;
  }

  // The handle is the count after the entry is added, so the first is 1 and none is null. Entries
  // must stay in place, since a handle is nothing but a position.
  HANDLE Open(DWORD type, std::wstring final_path) {
    open.push_back({type, std::move(final_path)});
    return reinterpret_cast<HANDLE>(open.size());
  }

  std::map<std::wstring, DWORD, NameLess> attributes;
  std::map<std::wstring, std::wstring, NameLess> final_paths;
  std::vector<OpenFile> open;

 private:
  const OpenFile& Get(HANDLE file) const {
    // Handle 1 is entry 0. A null handle wraps round to the largest index, and at() throws for it
    // as for one that was not opened here.
    return open.at(reinterpret_cast<std::size_t>(file) - 1);
  }
};

const std::wstring kDelivery = L"\\\\?\\C:\\Delivery";
const std::wstring kProduct = L"\\\\?\\C:\\Product";

// The product folder is itself a link (an administrator may put it
// anywhere); below it About is a junction, Media\sub\deep a mount point and
// Glossary\link.txt a symbolic link to a file.
FakeProbe ProductDisk() {
  FakeProbe disk;
  disk.attributes = {
      {kProduct, kFolder | kLink},
      {kProduct + L"\\About", kFolder | kLink},
      {kProduct + L"\\Media", kFolder},
      {kProduct + L"\\Media\\sub", kFolder},
      {kProduct + L"\\Media\\sub\\deep", kFolder | kLink},
      {kProduct + L"\\Glossary", kFolder},
      {kProduct + L"\\Glossary\\link.txt", kLink},
      {L"\\\\?\\D:\\", kFolder},
      {L"\\\\?\\D:\\Safe", kFolder},
  };
  // The product folder has no resolved place: the write cases are decided by names and attributes
  // alone.
  disk.final_paths = {{kDelivery, kDelivery}};
  return disk;
}

// The root may be a link, but no folder between it and the target may be. For
// Media\sub\deep\x\a.txt, Media and sub are plain and deep is a link, so the write is refused and
// the message names deep, not the file.
TEST(PathGuard, WritesStayBelowTheProductFolderAndGoThroughNoLink) {
  struct Case {
    const char* what;
    std::wstring root;
    // The last part of the path counts as a step only for a folder: About is refused as a folder,
    // while link.txt is allowed as a file, since a write replaces the link itself.
    bool folder;  // a folder to create or enter, else a file to write
    std::wstring path;
    std::string err;  // empty: allowed
  };
  const std::string product = "C:\\Product";
  const Case cases[] = {
      {"a file in a plain folder below a linked root", kProduct, false,
       kProduct + L"\\Glossary\\a.txt", ""},
      {"a file in the root itself", kProduct, false, kProduct + L"\\a.txt", ""},
      {"a file in a junction at the root's child", kProduct, false,
       kProduct + L"\\About\\a.txt", product + "\\About is a link; not followed"},
      {"a file below a mount point deeper down", kProduct, false,
       kProduct + L"\\Media\\sub\\deep\\x\\a.txt",
       product + "\\Media\\sub\\deep is a link; not followed"},
      {"a link at the file name is replaced, not followed", kProduct, false,
       kProduct + L"\\Glossary\\link.txt", ""},
      {"a folder that is a junction", kProduct, true, kProduct + L"\\About",
       product + "\\About is a link; not followed"},
      {"a new folder below a link", kProduct, true, kProduct + L"\\Media\\sub\\deep\\new",
       product + "\\Media\\sub\\deep is a link; not followed"},
      {"a new folder in a plain folder", kProduct, true, kProduct + L"\\Media\\new", ""},
      {"missing folders on the way", kProduct, false, kProduct + L"\\New\\x\\a.txt", ""},
      {"names differing in case only", kProduct, false,
       L"\\\\?\\c:\\PRODUCT\\glossary\\a.txt", ""},
      {"a link reached by another case", kProduct, false,
       L"\\\\?\\c:\\product\\ABOUT\\a.txt", "c:\\product\\ABOUT is a link; not followed"},
      {"another folder", kProduct, false, L"\\\\?\\C:\\Other\\a.txt",
       "C:\\Other\\a.txt lies outside the product folder"},
      {"a folder whose name begins with the root's", kProduct, false,
       L"\\\\?\\C:\\Product2\\a.txt",
       "C:\\Product2\\a.txt lies outside the product folder"},
      {"the root itself is no folder below it", kProduct, true, kProduct,
       "C:\\Product lies outside the product folder"},
      {"a drive's root as the product folder", L"\\\\?\\D:\\", false,
       L"\\\\?\\D:\\Safe\\a.txt", ""},
      {"a UNC path against a drive", kProduct, false,
       L"\\\\?\\UNC\\server\\share\\Product\\a.txt",
       "\\\\server\\share\\Product\\a.txt lies outside the product folder"},
      {"no product folder at all", L"", false, kProduct + L"\\a.txt",
       "C:\\Product\\a.txt lies outside the product folder"},
  };
  for (const Case& c : cases) {
    // A new disk and guard for each case, so that no folder the guard has already looked at can
    // sway the next one.
    FakeProbe disk = ProductDisk();
    PathGuard guard(disk);
    guard.SetBounds(kDelivery, c.root);
    std::string err;
    const bool allowed =
        c.folder ? guard.MayWriteFolder(c.path, &err) : guard.MayWriteFile(c.path, &err);
    EXPECT_EQ(allowed, c.err.empty()) << c.what;
    // For an allowed path this also checks that the guard left the text empty.
    EXPECT_EQ(err, c.err) << c.what;
  }
}

// Every case passes the same name and varies only the open file behind the handle. The verdict
// must come from the type and the resolved place; the name serves for the message.
TEST(PathGuard, ReadsStayInsideTheDeliveryFolder) {
  struct Case {
    const char* what;
    DWORD type;
    std::wstring final_path;
    // False skips the question of where the file lies, so a place in C:\Windows passes. The type
    // is still checked: the pipe is refused with this false.
    bool resolve;
    // Compared only up to the first colon followed by a space, so the system's wording and the
    // error number are left out. A text without one is compared whole.
    std::string err;  // empty: allowed
  };
  const std::wstring file = kDelivery + L"\\Media\\a.txt";
  const std::string shown = "C:\\Delivery\\Media\\a.txt";
  const Case cases[] = {
      {"a plain file", FILE_TYPE_DISK, file, true, ""},
      {"a link to another file of the delivery", FILE_TYPE_DISK,
       kDelivery + L"\\Other\\b.txt", true, ""},
      {"a link out of the delivery", FILE_TYPE_DISK, L"\\\\?\\C:\\Windows\\secret.txt",
       true, shown + " lies outside the delivery folder; not followed"},
      {"a link into a folder whose name begins with the delivery's", FILE_TYPE_DISK,
       L"\\\\?\\C:\\Delivery2\\a.txt", true,
       shown + " lies outside the delivery folder; not followed"},
      {"a place that cannot be found", FILE_TYPE_DISK, L"", true,
       "cannot find where " + shown + " lies: Access denied. (error 5)"},
      {"no link, as a walk knows from its listing", FILE_TYPE_DISK,
       L"\\\\?\\C:\\Windows\\secret.txt", false, ""},
      {"a device", FILE_TYPE_CHAR, file, true, shown + " is not a regular file"},
      {"a pipe", FILE_TYPE_PIPE, file, false, shown + " is not a regular file"},
      {"what the system cannot tell", FILE_TYPE_UNKNOWN, file, true,
       shown + " is not a regular file"},
  };
  for (const Case& c : cases) {
    FakeProbe disk = ProductDisk();
    PathGuard guard(disk);
    guard.SetBounds(kDelivery, kProduct);
    std::string err;
    const bool allowed =
        guard.MayRead(disk.Open(c.type, c.final_path), file, c.resolve, &err);
    EXPECT_EQ(allowed, c.err.empty()) << c.what;
    // Error texts come from the system, which words them its own way.
    EXPECT_EQ(err.substr(0, c.err.find(": ")), c.err.substr(0, c.err.find(": ")))
        << c.what;
  }
}

// Both sides are compared as resolved. Media becomes E:\Real\Media, which does not begin with
// C:\Delivery, so a comparison with the root as given would refuse the delivery's own folders.
TEST(PathGuard, FoldersAreListedOnlyInsideTheDeliveryAsResolved) {
  // The delivery is reached through a link itself; what it holds resolves
  // below the link's target.
  FakeProbe disk;
  // Inner leads to another place still below E:\Real and is allowed. Real2 only shares its first
  // letters with Real, so the match must end at a separator.
  disk.final_paths = {
      {kDelivery, L"\\\\?\\E:\\Real"},
      {kDelivery + L"\\Media", L"\\\\?\\E:\\Real\\Media"},
      {kDelivery + L"\\Inner", L"\\\\?\\E:\\Real\\Media\\sub"},
      {kDelivery + L"\\Escape", L"\\\\?\\C:\\Users\\Someone"},
      {kDelivery + L"\\Twin", L"\\\\?\\E:\\Real2"},
  };
  PathGuard guard(disk);
  guard.SetBounds(kDelivery, kProduct);
  const struct {
    std::wstring folder;
    bool allowed;
  } cases[] = {
      {kDelivery, true},
      {kDelivery + L"\\Media", true},
      {kDelivery + L"\\Inner", true},
      {kDelivery + L"\\Escape", false},
      {kDelivery + L"\\Twin", false},
      {kDelivery + L"\\Missing", false},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(guard.MayList(c.folder, &err), c.allowed) << ShownPath(c.folder);
    // A refusal must give a reason, and a permission must leave none.
    EXPECT_EQ(err.empty(), c.allowed) << err;
  }
  std::string err;
  EXPECT_FALSE(guard.MayList(kDelivery + L"\\Escape", &err));
  EXPECT_EQ(err, "C:\\Delivery\\Escape lies outside the delivery folder; not followed");
  // A file of the delivery, found through the same resolved root.
  EXPECT_TRUE(guard.MayRead(disk.Open(FILE_TYPE_DISK, L"\\\\?\\e:\\real\\Media\\a.txt"),
                            kDelivery + L"\\Media\\a.txt", true, &err));
}

// Without SetBounds there is no root to compare with, so the junction About, refused in the
// bounded cases, is let through for writing and entering alike.
TEST(PathGuard, UnboundedOnlyTheTypeOfAFileToReadIsChecked) {
  FakeProbe disk = ProductDisk();
  PathGuard guard(disk);
  std::string err;
  EXPECT_TRUE(guard.MayWriteFile(kProduct + L"\\About\\a.txt", &err)) << err;
  EXPECT_TRUE(guard.MayWriteFolder(L"\\\\?\\C:\\Elsewhere", &err)) << err;
  EXPECT_TRUE(guard.MayEnter(kProduct + L"\\About", kFolder | kLink, &err)) << err;
  EXPECT_TRUE(guard.MayList(L"\\\\?\\C:\\Elsewhere", &err)) << err;
  EXPECT_TRUE(guard.MayRead(disk.Open(FILE_TYPE_DISK, L"\\\\?\\C:\\Elsewhere\\a"),
                            L"\\\\?\\C:\\Elsewhere\\a", true, &err))
      << err;
  // The place cannot be found either, yet the message must speak of the type.
  EXPECT_FALSE(guard.MayRead(disk.Open(FILE_TYPE_CHAR, L""), L"NUL", true, &err));
  EXPECT_EQ(err, "NUL is not a regular file");
}

TEST(PathGuard, NewBoundsLookAtEveryFolderAgain) {
  FakeProbe disk = ProductDisk();
  PathGuard guard(disk);
  guard.SetBounds(kDelivery, kProduct);
  std::string err;
  // An ASSERT, because the rest proves nothing unless the guard has first looked at Media and
  // found it plain.
  ASSERT_TRUE(guard.MayWriteFile(kProduct + L"\\Media\\a.txt", &err)) << err;
  // Media was found plain; by the next run's bounds it has become a junction.
  disk.attributes[kProduct + L"\\Media"] |= kLink;
  // The same two folders as before: the call itself, not a changed value, must drop what the guard
  // remembers.
  guard.SetBounds(kDelivery, kProduct);
  EXPECT_FALSE(guard.MayWriteFile(kProduct + L"\\Media\\a.txt", &err));
  EXPECT_EQ(err, "C:\\Product\\Media is a link; not followed");
  // A link, once found, is found again.
  err.clear();
  // Another file in the same folder, with the text cleared before, so the message can only come
  // from this call.
  EXPECT_FALSE(guard.MayWriteFile(kProduct + L"\\Media\\b.txt", &err));
  EXPECT_EQ(err, "C:\\Product\\Media is a link; not followed");
}

TEST(PathGuard, AFolderAWalkEntersMustBeNoLink) {
  FakeProbe disk = ProductDisk();
  PathGuard guard(disk);
  guard.SetBounds(kDelivery, kProduct);
  std::string err;
  // Media\x is not on the disk, so the attributes passed in must decide, as a walk has them from
  // its listing. The same path is then refused once the link bit is added.
  EXPECT_TRUE(guard.MayEnter(kProduct + L"\\Media\\x", kFolder, &err)) << err;
  EXPECT_FALSE(guard.MayEnter(kProduct + L"\\Media\\x", kFolder | kLink, &err));
  EXPECT_EQ(err, "C:\\Product\\Media\\x is a link; not followed");
}

}  // namespace
