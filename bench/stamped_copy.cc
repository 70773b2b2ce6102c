// stamped-copy.exe FROM TO [MARKER]: the Windows layer's content copy of the
// folder FROM into TO (a folder that does not exist yet), then the same copy
// again, as a reinstall of an unchanged delivery makes it: once where the
// target and its folders are taken as closed to all but administrators (the
// system is still asked, so that the question costs what it costs, but its
// answer is taken as yes, as a product folder below Program Files gives it),
// where every file is left unread on its stamps; and once with the system's
// own answer, which under Wine (every file its user's, with full access)
// never lets a file stay unread, so that both files are read and compared.
// Prints the seconds of each and their ratio to the fresh copy. With MARKER,
// the file MARKER is opened (and closed at once) before each copy again and
// after the last, so that a trace of the system's requests can be cut there
// (Wine's server sees the open only of a file that is there).
// Exit status 0 when every copy succeeded and the first copy again left
// every file unread; otherwise 1, with the reason on standard error.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "platform/win32/file_stamps.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_text.h"

namespace {

// The system's answer asked, and yes given.
class AsBelowProgramFiles : public AccessProbe {
 public:
  bool OnlyAdministrators(HANDLE file) override {
    SystemAccess().OnlyAdministrators(file);
    return true;
  }
};

// Knows what the first copy wrote, as an install record and its stamps do.
class Remembering : public CopyObserver {
 public:
  bool Known(std::string_view relative, KnownContent* known) override {
    const auto it = known_.find(std::string(relative));
    if (it == known_.end()) return false;
    *known = it->second;
    return true;
  }
  void FileCopied(std::string_view relative, std::uint64_t size, std::string_view sha256,
                  CopyOutcome outcome, std::string_view stamps) override {
    if (outcome == CopyOutcome::kUnchanged) {
      ++unchanged;
      return;
    }
    known_[std::string(relative)] = {size, std::string(sha256), false,
                                     std::string(stamps)};
  }
  void FolderCreated(std::string_view) override {}
  std::size_t files() const { return known_.size(); }
  std::size_t unchanged = 0;

 private:
  std::map<std::string, KnownContent> known_;
};

double Seconds(Win32FileSystem& files, const std::string& from, const std::string& to) {
  const auto start = std::chrono::steady_clock::now();
  std::string err;
  if (!files.CopyFolder(from, to, &err)) {
    std::fprintf(stderr, "stamped-copy: %s\n", err.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: stamped-copy FROM TO [MARKER]\n");
    return 1;
  }
  const std::string from = Narrow(argv[1]), to = Narrow(argv[2]);
  const std::string product = to.substr(0, to.find_last_of('\\') + 1);
  AsBelowProgramFiles closed;
  Win32FileSystem trusting(closed), system;
  Remembering seen;
  for (Win32FileSystem* files : {&trusting, &system}) {
    files->SetBounds(from, product);
    files->SetCopyObserver(&seen);
  }
  const double fresh = Seconds(trusting, from, to);
  const auto mark = [&] {
    if (argc == 4)
      CloseHandle(CreateFileW(argv[3], 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  };
  mark();
  const double stamped = Seconds(trusting, from, to);
  if (seen.unchanged != seen.files()) {
    std::fprintf(stderr, "stamped-copy: %zu of %zu files left unread\n", seen.unchanged,
                 seen.files());
    return 1;
  }
  mark();
  const double read = Seconds(system, from, to);
  mark();
  std::printf("files %zu\nfresh %.3f\nstamped %.3f %.2f\nread %.3f %.2f\n", seen.files(),
              fresh, stamped, stamped / fresh, read, read / fresh);
  return 0;
}
