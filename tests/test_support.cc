#include "tests/test_support.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"
//
#include "platform/win32/win32_text.h"
#endif

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/message_table.h"

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("module-setup-test-" + std::to_string(random()));
    std::error_code ec;
    // create_directory gives false for a folder that already stands, so path_ is only ever a
    // folder made here. The destructor relies on that when it removes the whole tree.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  // Reached after 100 failed tries, for instance when the system's temporary folder cannot be
  // written to.
  throw std::runtime_error("cannot make a temporary folder");
}

#ifdef _WIN32
namespace {

// Removes a tree by literal paths, so names with trailing blanks go too.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // FindFirstFileW lists the folder itself and its parent too; following them would recurse
      // without end or climb out of the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  // RemoveDirectoryW takes only an empty folder, so it comes after the children are gone and the
  // search handle is closed.
  RemoveDirectoryW(path.c_str());
}

}  // namespace

TempDir::~TempDir() { RemoveTree(WinPath(path_.string())); }
#else
TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor;
  // what cannot be removed stays behind.
  std::error_code ec;
  fs::remove_all(path_, ec);
}
#endif

#ifdef _WIN32
// Windows trims trailing blanks from a name unless the path is taken
// literally; fixtures must hold names exactly as the tests give them.
void WriteFile(const fs::path& path, const std::string& text) {
  const std::string full = fs::absolute(path).string();
  // The search starts at index 3 to step over a drive root: in C:\a\b.txt the first separator
  // found is at index 4, so C:\a is made and the file name is left alone.
  for (std::size_t sep = full.find_first_of("\\/", 3); sep != std::string::npos;
       sep = full.find_first_of("\\/", sep + 1)) {
    // The result is not looked at, since a folder that already exists counts as a failure here. A
    // parent that really could not be made shows up when the file is created.
    CreateDirectoryW(WinPath(full.substr(0, sep)).c_str(), nullptr);
  }
  HANDLE f = CreateFileW(WinPath(full).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create " + full + ": error " +
                             std::to_string(GetLastError()));
  }
  DWORD written = 0;
  const bool ok =
      ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  // Read before CloseHandle, which may set an error code of its own.
  const DWORD error = GetLastError();
  // CloseHandle stands first in the condition so that the handle is closed even when the write
  // failed.
  if (!CloseHandle(f) || !ok) {
    throw std::runtime_error("cannot write " + full + ": error " + std::to_string(error));
  }
}

std::string ReadFile(const fs::path& path) {
  HANDLE f = CreateFileW(WinPath(fs::absolute(path).string()).c_str(), GENERIC_READ,
                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened reads as an empty string, just as an empty file does; a test that
  // must tell them apart has to check that the file exists.
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[1 << 16];
  DWORD n = 0;
  while (::ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0)
    text.append(buffer, n);
  CloseHandle(f);
  return text;
}
#else
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so a write that fails only then is still caught by the check
  // below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, as in the Windows version.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
#endif

// Maps each path below the root, with forward slashes, to the file's bytes, or to a marker for a
// folder: "Lessons" gives "<folder>" and "Lessons/readme.txt" its text. Two snapshots compared
// with == thus show files added, removed or changed, and empty folders too, but not times or
// permissions.
std::map<std::string, std::string> ReadTree(const fs::path& root) {
  // A missing folder is no empty tree: two of them would compare equal.
  if (!fs::is_directory(root)) throw std::runtime_error("no folder at " + root.string());
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    tree[rel] = entry.is_directory() ? std::string("<folder>") : ReadFile(entry.path());
  }
  return tree;
}

void FakeWindow::MessageBox(std::string_view text, unsigned style,
                            std::optional<std::string_view> title) {
  // The text, style and title go to boxes, while the list gets only the word "box". A call without
  // a title stays distinct from one with an empty title.
  boxes.push_back(
      Box{std::string(text), style,
          title ? std::optional<std::string>(std::string(*title)) : std::nullopt});
  log_->push_back("box");
  // Runs last, so the hook already finds this box recorded.
  if (on_box) on_box();
}

std::string FakeWindow::LoadString(int id) { return std::string(MessageTableText(id)); }

void FakeWindow::ShowInstallWindow(const WindowLayout&, InstallWindowEvents* events) {
  shown = true;
  // Only the pointer is kept, so the handler must outlive RunUntilUnloaded.
  events_ = events;
  log_->push_back("show");
}

// Plays the message loop by calling Form_Activate directly, as many times as activations says.
// Unloading does not end it early: with activations at 2, the handler is called a second time even
// if the first call unloaded the window.
void FakeWindow::RunUntilUnloaded() {
  for (int i = 0; i < activations && events_ != nullptr; ++i) {
    InstallWindowEvents* events = events_;
    events->Form_Activate();
  }
}

void FakeWindow::UnloadInstallWindow() {
  unloaded = true;
  log_->push_back("unload");
}

bool FakeWindow::OpenClip(std::string_view path) {
  log_->push_back("open clip " + std::string(path));
  return true;
}

void FakeWindow::CloseClip() { log_->push_back("close clip"); }

void FakeWindow::ShowStatus(std::string_view text) {
  log_->push_back("status \"" + std::string(text) + "\"");
}

void FakeWindow::Yield() { log_->push_back("yield"); }

void FakeWindow::ReportError(std::string_view text) { errors.emplace_back(text); }

bool RecordingFileSystem::CreateFolder(std::string_view path, std::string* err) {
  log_->push_back("create folder " + std::string(path));
  return NativeFileSystem::CreateFolder(path, err);
}

bool RecordingFileSystem::CopyFile(std::string_view from, std::string_view to,
                                   std::string* err) {
  log_->push_back("copy file " + std::string(from) + " -> " + std::string(to));
  return NativeFileSystem::CopyFile(from, to, err);
}

bool RecordingFileSystem::CopyFolder(std::string_view from, std::string_view to,
                                     std::string* err) {
  log_->push_back("copy folder " + std::string(from) + " -> " + std::string(to));
  return NativeFileSystem::CopyFolder(from, to, err);
}

namespace {

// Counts itself in and out of the open streams.
class CountedStream : public TextStream {
 public:
  CountedStream(std::unique_ptr<TextStream> inner, std::shared_ptr<int> count)
      : inner_(std::move(inner)), count_(std::move(count)) {
    ++*count_;
  }
  ~CountedStream() override {
    // open_ makes a stream count itself out once: after Close has taken the count from 1 to 0, the
    // destructor leaves it alone.
    if (open_) --*count_;
  }
  bool ReadLineUpTo(std::string* line, std::size_t max, bool* ended,
                    std::string* err) override {
    return inner_->ReadLineUpTo(line, max, ended, err);
  }
  bool AtEndOfStream() override { return inner_->AtEndOfStream(); }
  bool Close(std::string* err) override {
    // Counted out before the inner close, so a close that reports an error still counts as closed.
    if (open_) --*count_;
    open_ = false;
    return inner_->Close(err);
  }

 private:
  std::unique_ptr<TextStream> inner_;
  // Shared with the file system, so the counter stays valid for a stream that outlives it.
  std::shared_ptr<int> count_;
  bool open_ = true;
};

}  // namespace

std::unique_ptr<TextStream> RecordingFileSystem::OpenTextFile(std::string_view path,
                                                              std::string* err) {
  auto stream = NativeFileSystem::OpenTextFile(path, err);
  // A failed open is not counted, and the error text is whatever the base class set.
  if (!stream) return nullptr;
  return std::make_unique<CountedStream>(std::move(stream), open_streams_);
}

long RecordingRegistry::CreateKey(RegHandle root, std::string_view subkey,
                                  std::string_view key_class, std::uint32_t options,
                                  std::uint32_t sam,
                                  const RegSecurityAttributes* security, RegHandle* out,
                                  std::uint32_t* disposition) {
  log_->push_back("create key " + std::string(subkey));
  return HiveRegistry::CreateKey(root, subkey, key_class, options, sam, security, out,
                                 disposition);
}

bool RecordingRegistry::Flush(std::string* err) {
  log_->push_back("flush");
  // With flush_error set, the flush is listed and fails with that text, and the base class is not
  // asked to write anything.
  if (flush_error) {
    *err = *flush_error;
    return false;
  }
  return HiveRegistry::Flush(err);
}

// Gives nothing when the key or the value is missing, so an absent value differs from an empty
// one.
std::optional<std::string> ReadString(Registry& registry, const std::string& path,
                                      const std::string& name) {
  ScopedRegKey key(registry);
  if (registry.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()) != kRegOk) {
    return std::nullopt;
  }
  std::uint32_t type = 0, size = 0;
  // The null buffer asks only for the size; the second query then fills a string of that length.
  if (registry.QueryValue(key.get(), name, &type, nullptr, &size) != kRegOk) {
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  registry.QueryValue(key.get(), name, &type,
                      reinterpret_cast<std::uint8_t*>(bytes.data()), &size);
  // Takes off the one terminator SetString stores: "1.0" is held as 4 bytes and comes back as 3
  // characters. Values of other types come back as raw bytes.
  if (type == kRegSz && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

void SetValue(Registry& registry, const std::string& path, const std::string& name,
              std::uint32_t type, const std::string& bytes) {
  ScopedRegKey key(registry);
  // A failed ASSERT returns from this helper only; the calling test goes on unless it checks for a
  // fatal failure.
  ASSERT_EQ(registry.CreateKey(kHkeyLocalMachine, path, "", 0, kKeyAllAccess, nullptr,
                               key.receive(), nullptr),
            kRegOk);
  ASSERT_EQ(
      registry.SetValue(
          key.get(), name, type,
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
      kRegOk);
}

void SetString(Registry& registry, const std::string& path, const std::string& name,
               const std::string& text) {
  // The terminator is part of the stored bytes. It is built by count because appending the literal
  // "\0" would add nothing.
  SetValue(registry, path, name, kRegSz, text + std::string(1, '\0'));
}

Delivery DeliveryOf(Platform& platform) { return {platform.window.ProgramFolder()}; }

InstallFixture::InstallFixture(bool product_key)
    : delivery(dir / "delivery"),
      product(dir / "product"),
      window(delivery.string(), &log) {
  fs::create_directories(delivery);
  WriteFile(product / "Velmoric_1.0.exe", "exe");
  if (product_key) {
    SetString(registry, std::string(ProductRegistryPath), "path", product_text());
    SetString(registry, std::string(ProductRegistryPath), "version", "1.0");
  }
  // Drops what the setup itself noted, so a test's list starts with the test's own calls.
  log.clear();
}

void InstallFixture::Manifest(const std::string& text) const {
  WriteFile(delivery / "info.txt", text);
}

void InstallFixture::Delivery(const std::string& name, const std::string& text) const {
  WriteFile(delivery / name, text);
}

// Looks within one line at a time, so a text that spans two lines is not found.
bool MemoryLog::Has(std::string_view text) const {
  for (const auto& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

bool MemoryRecordStore::Save(std::string_view id, std::string_view text,
                             std::string_view manifest, std::string* err) {
  // A forced failure leaves the stored records and manifests as they were.
  if (save_error) {
    *err = *save_error;
    return false;
  }
  records[std::string(id)] = std::string(text);
  manifests[std::string(id)] = std::string(manifest);
  return true;
}

bool MemoryRecordStore::Load(std::string_view id, std::string* text, bool* missing,
                             std::string* err) {
  const auto it = records.find(id);
  // Tells the caller that the record is absent, apart from other failures; the pointer may be
  // null. The text is left untouched in that case.
  if (missing) *missing = it == records.end();
  if (it == records.end()) {
    *err = "no such record";
    return false;
  }
  *text = it->second;
  return true;
}

bool MemoryRecordStore::SaveStamps(std::string_view id, std::string_view text,
                                   std::string*) {
  stamps[std::string(id)] = std::string(text);
  return true;
}

bool MemoryRecordStore::LoadStamps(std::string_view id, std::string* text) {
  const auto it = stamps.find(id);
  if (it == stamps.end()) return false;
  *text = it->second;
  return true;
}

std::vector<std::string> MemoryRecordStore::Ids() {
  std::vector<std::string> ids;
  for (const auto& [id, text] : records) ids.push_back(id);
  return ids;
}

// Succeeds also for an id it does not hold. The lookup takes the view as it is, and erasing by
// iterator needs no string built from it.
bool MemoryRecordStore::Remove(std::string_view id, std::string*) {
  if (const auto it = records.find(id); it != records.end()) records.erase(it);
  if (const auto it = stamps.find(id); it != stamps.end()) stamps.erase(it);
  return true;
}

std::string MemoryRecordStore::Command(std::string_view id, EntryCommand run) {
  return "\"records\\" + std::string(id) + "\\setup.exe\"" +
         (run == EntryCommand::kRepair           ? " /repair"
          : run == EntryCommand::kQuietUninstall ? " /uninstall /quiet"
                                                 : " /uninstall");
}

#ifndef _WIN32
// Sends the child's output to two files in the scratch folder, so a child that writes much cannot
// block on a full pipe. The folder must exist, and two runs at once must not share it. The program
// is given by its path, as execv does not search PATH.
Outcome RunCommand(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& scratch, long file_size_limit) {
  const fs::path out = scratch / ".stdout.txt", err = scratch / ".stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A program that reads its input meets the end at once instead of waiting on the terminal.
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // Set in the child alone, so the test process keeps its own limits. Both the limit and the
    // ignored signal outlast execv, and the limit covers the two output files as well.
    if (file_size_limit > 0) {
      // A write past the limit then fails with EFBIG instead of a signal.
      std::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {static_cast<rlim_t>(file_size_limit),
                                   static_cast<rlim_t>(file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome r;
  // A child ended by a signal gives 128 plus its number, as shells do: signal 9 gives 137. A
  // program that could not be started gives 127.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  // Removed so that a later snapshot of the scratch folder does not hold them.
  fs::remove(out);
  fs::remove(err);
  return r;
}
#endif

LockState MemoryRecordStore::TryLock(std::string* err) {
  if (lock_error) {
    *err = *lock_error;
    return LockState::kFailed;
  }
  // Each try uses up one of busy_tries: at 2, two calls answer busy and the third gets the lock.
  // held_elsewhere keeps it busy for as long as it is set.
  if (held_elsewhere || busy_tries > 0) {
    if (busy_tries > 0) --busy_tries;
    return LockState::kBusy;
  }
  held = true;
  return LockState::kHeld;
}

std::string ModulesKey(const std::string& course) {
  return std::string(ProductRegistryPath) + "\\" + course + "\\Modules";
}
