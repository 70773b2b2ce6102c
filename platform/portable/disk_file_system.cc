#include "platform/portable/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/buffered_text_stream.h"
#include "platform/copy_pool.h"
#include "platform/portable/atomic_file.h"
#include "platform/portable/scoped_fd.h"

namespace {

std::string SystemError(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

bool StatPath(std::string_view path, struct stat* st) {
  const std::string native = NativePath(path);
  return !native.empty() && ::stat(native.c_str(), st) == 0;
}

// Copies every byte of |in| (|size| bytes long when last looked at) to
// |out|, through the kernel where it can.
bool CopyBytes(int in, int out, off_t size, std::string* err, const std::string& from) {
  off_t copied = 0;
  bool kernel_copy = true;
  while (kernel_copy) {
    // Knowing the size spares the call that would only report the end (a
    // delivery does not change while it is installed).
    const size_t chunk = copied < size ? static_cast<size_t>(size - copied) : (1 << 30);
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (n == 0) return true;
    if (n > 0) {
      copied += n;
      if (copied == size) return true;
      continue;
    }
    if (errno == EINTR) continue;
    // Not supported between these files: fall back to plain reads and writes
    // from where the kernel stopped.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      *err = SystemError("cannot copy", from, errno);
      return false;
    }
    kernel_copy = false;
  }
  std::vector<char> buffer(1 << 20);
  while (true) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = SystemError("cannot read", from, errno);
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        *err = std::string("cannot write: ") + std::strerror(errno);
        return false;
      }
      done += w;
    }
  }
}

// Whether |path| is on a CD or DVD. A disc drive reads one place at a time,
// so two copies at once would make it seek back and forth between them.
bool OnDisc(const std::string& path) {
  constexpr long kIso9660 = 0x9660;
  constexpr long kUdf = 0x15013346;
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return false;
  const auto type = static_cast<long>(fs.f_type);
  return type == kIso9660 || type == kUdf;
}

// Walks |from|, creating each folder below |to| before any of its files is
// queued for copying.
void CopyTree(const std::string& from, const std::string& to,
              std::set<std::pair<dev_t, ino_t>>& seen, CopyPool& pool,
              DiskFileSystem& files) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0)
    return pool.Fail(SystemError("cannot read", from, errno));
  // A folder linked into itself is copied once, not forever.
  if (!seen.insert({st.st_dev, st.st_ino}).second) return;
  if (::mkdir(to.c_str(), 0777) != 0 && errno != EEXIST) {
    return pool.Fail(SystemError("cannot create folder", to, errno));
  }
  files.PrepareFolder(to);
  DIR* dir = ::opendir(from.c_str());
  if (dir == nullptr) return pool.Fail(SystemError("cannot read folder", from, errno));
  // The folder's listing says which entries are folders; only links and
  // file systems that do not say need a look of their own.
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat target;
      is_folder = ::stat((from + "/" + entry->d_name).c_str(), &target) == 0 &&
                  S_ISDIR(target.st_mode);
    }
    entries.emplace_back(name, is_folder);
  }
  ::closedir(dir);
  for (const auto& [name, is_folder] : entries) {
    if (is_folder) {
      CopyTree(from + "/" + name, to + "/" + name, seen, pool, files);
    } else {
      pool.Add([source = from + "/" + name, target = to + "/" + name](std::string* err) {
        return AtomicCopyFile(source, target, err);
      });
    }
  }
}

// A text file read through a buffer, so a manifest of any size costs the
// same memory.
class FileTextStream : public BufferedTextStream {
 public:
  explicit FileTextStream(int fd) : fd_(fd) {}

 protected:
  long ReadBytes(char* buffer, std::size_t size, std::string* err) override {
    ssize_t n;
    do {
      n = ::read(fd_.get(), buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) *err = std::strerror(errno);
    return static_cast<long>(n);
  }
  bool CloseFile(std::string* err) override {
    if (fd_.Close()) return true;
    *err = std::strerror(errno);
    return false;
  }

 private:
  ScopedFd fd_;
};

}  // namespace

std::string NativePath(std::string_view path) {
  std::string native;
  native.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !native.empty() && native.back() == '/') continue;
    native.push_back(c);
  }
  // A trailing separator names the same folder.
  if (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

namespace {

// The process's umask, read once (reading it means setting it).
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

}  // namespace

bool AtomicCopyFile(const std::string& from, const std::string& to, std::string* err) {
  ScopedFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    *err = SystemError("cannot open", from, errno);
    return false;
  }
  struct stat st;
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = "not a file: " + from;
    return false;
  }
  AtomicFile out;
  if (!out.Open(to, st.st_mode & 0777, err)) return false;
  if (!CopyBytes(in.get(), out.fd(), st.st_size, err, from)) return false;
  // The new file was made with the source's mode less the umask; only a mode
  // that the umask cut needs setting again.
  if ((st.st_mode & 0777 & ~CurrentUmask()) != (st.st_mode & 0777)) {
    ::fchmod(out.fd(), st.st_mode & 0777);
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.fd(), times);
  // No flush to disk per file: the rename alone makes the copy all or nothing
  // for every reader, and a flush per file would cost more than the copy.
  return out.Commit(/*durable=*/false, err);
}

bool DiskFileSystem::FileExists(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && !S_ISDIR(st.st_mode);
}

bool DiskFileSystem::FolderExists(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

bool DiskFileSystem::CreateFolder(std::string_view path, std::string* err) {
  const std::string native = NativePath(path);
  if (::mkdir(native.c_str(), 0777) == 0) return true;
  *err = SystemError("cannot create folder", native, errno);
  return false;
}

bool DiskFileSystem::CopyFile(std::string_view from, std::string_view to,
                              std::string* err) {
  const std::string target = NativePath(to);
  PrepareFolder(FolderOf(target));
  return AtomicCopyFile(NativePath(from), target, err);
}

void DiskFileSystem::PrepareFolder(const std::string& folder) {
  if (prepared_.insert(folder).second) AtomicFile::SweepStale(folder);
}

bool DiskFileSystem::CopyFolder(std::string_view from, std::string_view to,
                                std::string* err) {
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  std::set<std::pair<dev_t, ino_t>> seen;
  CopyPool pool(OnDisc(source) ? 0 : workers_);
  CopyTree(source, target, seen, pool, *this);
  // A folder copy goes on past a failing file and names the first failure.
  return pool.Wait(err);
}

std::unique_ptr<TextStream> DiskFileSystem::OpenTextFile(std::string_view path,
                                                         std::string* err) {
  const std::string native = NativePath(path);
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = SystemError("cannot open", native, errno);
    return nullptr;
  }
  return std::make_unique<FileTextStream>(fd);
}
