#include "platform/portable/file_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/portable/atomic_file.h"
#include "platform/portable/file_facts.h"
#include "platform/portable/system_error.h"
#include "platform/scratch_names.h"

FileRemoval::~FileRemoval() {
  while (!asides_.empty()) Drop(asides_.begin()->first);
}

bool FileRemoval::RemoveIfUnchanged(int dir, const std::string& name,
                                    const std::string& native, const FileFacts& expected,
                                    FileFacts* facts, std::string* err) {
  ScopedFd held;
  if (!InspectAt(dir, name, native, expected.size, facts, err, &held)) return false;
  if (facts->kind != FileKind::kFile ||
      (!expected.owner.empty() && facts->owner != expected.owner) ||
      facts->size != expected.size || facts->sha256 != expected.sha256) {
    *err = native + " is not what was installed";
    return false;
  }
  // Security: the folder may be writable by others, who could put another
  // file under the name between the check and the removal. So the name is
  // first moved into a folder of this run's own, which nobody else can
  // change; there it is checked to be the file looked at, and only then
  // removed. Anything else is put back.
  const int aside = AsideIn(dir, err);
  if (aside < 0) return false;
  if (::renameat(dir, name.c_str(), aside, name.c_str()) != 0) {
    *err = SystemError("cannot remove", native, errno);
    return false;
  }
  struct stat moved, looked;
  if (::fstatat(aside, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(held.get(), &looked) != 0 || moved.st_dev != looked.st_dev ||
      moved.st_ino != looked.st_ino) {
    ::renameat2(aside, name.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
    *err = native + " was replaced while it was removed";
    return false;
  }
  if (::unlinkat(aside, name.c_str(), 0) != 0) {
    *err = SystemError("cannot remove", native, errno);
    ::renameat2(aside, name.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
    return false;
  }
  return true;
}

int FileRemoval::AsideIn(int dir, std::string* err) {
  struct stat st;
  if (::fstat(dir, &st) != 0) {
    *err = SystemError("cannot look at a folder", "to remove from", errno);
    return -1;
  }
  const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
  if (const auto it = asides_.find(key); it != asides_.end())
    return it->second.aside.get();
  Aside made;
  for (int attempt = 0; attempt < 100 && !made.aside.valid(); ++attempt) {
    made.name = ScratchPrefix(RunToken()) + std::to_string(attempt) + ".removing";
    if (::mkdirat(dir, made.name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    made.aside = ScopedFd(::openat(dir, made.name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  made.folder = ScopedFd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!made.aside.valid() || !made.folder.valid()) {
    *err = SystemError("cannot make a folder to remove files through in", "the product",
                       errno);
    if (made.folder.valid())
      ::unlinkat(made.folder.get(), made.name.c_str(), AT_REMOVEDIR);
    return -1;
  }
  return asides_.emplace(key, std::move(made)).first->second.aside.get();
}

void FileRemoval::PutBack(int dir, std::string_view token) {
  DIR* listing = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return;
  const std::string prefix = ScratchPrefix(token);
  std::vector<std::string> asides, parts;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    if (name.ends_with(".removing")) asides.emplace_back(name);
    if (name.ends_with(".part")) parts.emplace_back(name);
  }
  ::closedir(listing);
  // A temporary copy of a killed run never held anything but its own bytes.
  for (const std::string& name : parts) ::unlinkat(dir, name.c_str(), 0);
  // A run killed between setting a file aside and removing it leaves it
  // there: it goes back under its name, to be checked again like any other.
  for (const std::string& name : asides) {
    const ScopedFd aside(
        ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DIR* inside =
        aside.valid()
            ? ::fdopendir(::openat(aside.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
            : nullptr;
    if (inside == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(inside)) {
      const std::string_view n = entry->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(inside);
    for (const std::string& n : names) {
      ::renameat2(aside.get(), n.c_str(), dir, n.c_str(), RENAME_NOREPLACE);
    }
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

void FileRemoval::LetGo(int dir) {
  struct stat st;
  if (::fstat(dir, &st) == 0) Drop({st.st_dev, st.st_ino});
}

void FileRemoval::LetGoOfFolderIn(int dir, const std::string& name) {
  struct stat st;
  if (!asides_.empty() && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    Drop({st.st_dev, st.st_ino});
  }
}

void FileRemoval::Drop(std::pair<dev_t, ino_t> key) {
  const auto it = asides_.find(key);
  if (it == asides_.end()) return;
  // Empty unless a file swapped in could not be put back: then it stays.
  ::unlinkat(it->second.folder.get(), it->second.name.c_str(), AT_REMOVEDIR);
  asides_.erase(it);
}
