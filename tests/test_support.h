// Shared pieces of the tests: temporary folders, files, and recording ports.
#ifndef TESTS_TEST_SUPPORT_H_
#define TESTS_TEST_SUPPORT_H_

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/portable/hive_registry.h"
#ifdef _WIN32
#include "platform/win32/win32_file_system.h"
using NativeFileSystem = Win32FileSystem;
#else
#include "platform/portable/disk_file_system.h"
using NativeFileSystem = DiskFileSystem;
#endif
#include "install/install_state.h"
#include "manifest/delivery.h"

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Writes |text| as the file |path|, making its folders; throws when that fails.
void WriteFile(const fs::path& path, const std::string& text);
// The bytes of the file |path|; empty text when it cannot be opened.
std::string ReadFile(const fs::path& path);
// Every file below |root| by its relative path, with its content (folders as
// "<folder>"); throws when |root| is not a folder.
std::map<std::string, std::string> ReadTree(const fs::path& root);

struct Box {
  std::string text;
  unsigned style;
  std::optional<std::string> title;
  bool operator==(const Box&) const = default;
};

// The window framework, recording what the installer asks of it. Calls are
// also appended to a shared log, so tests can check their order.
class FakeWindow : public WindowFramework {
 public:
  FakeWindow(std::string program_folder, std::vector<std::string>* log)
      : program_folder_(std::move(program_folder)), log_(log) {}

  void MessageBox(std::string_view text, unsigned style,
                  std::optional<std::string_view> title) override;
  std::string LoadString(int id) override;
  std::string ProgramFolder() override { return program_folder_; }
  void ShowInstallWindow(const WindowLayout& layout,
                         InstallWindowEvents* events) override;
  void RunUntilUnloaded() override;
  void UnloadInstallWindow() override;
  bool OpenClip(std::string_view path) override;
  void CloseClip() override;
  void ShowStatus(std::string_view text) override;
  void Yield() override;
  void ReportError(std::string_view text) override;

  std::vector<Box> boxes;
  std::vector<std::string> errors;
  bool shown = false;
  bool unloaded = false;
  int activations = 1;  // how often RunUntilUnloaded activates the window
  // Called at each box, e.g. to see what is open at that moment.
  std::function<void()> on_box;

 private:
  std::string program_folder_;
  std::vector<std::string>* log_;
  InstallWindowEvents* events_ = nullptr;
};

// The disk, recording copies and folder creations in the shared log, and
// counting the text streams that are open.
class RecordingFileSystem : public NativeFileSystem {
 public:
  explicit RecordingFileSystem(std::vector<std::string>* log) : log_(log) {}
  bool CreateFolder(std::string_view path, std::string* err) override;
  bool CopyFile(std::string_view from, std::string_view to, std::string* err) override;
  bool CopyFolder(std::string_view from, std::string_view to, std::string* err) override;
  std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                           std::string* err) override;
  int open_streams() const { return *open_streams_; }

 private:
  std::vector<std::string>* log_;
  std::shared_ptr<int> open_streams_ = std::make_shared<int>(0);
};

// A registry in memory that records key creations in the shared log.
class RecordingRegistry : public HiveRegistry {
 public:
  explicit RecordingRegistry(std::vector<std::string>* log, bool read_only = false)
      : HiveRegistry("", read_only), log_(log) {}
  long CreateKey(RegHandle root, std::string_view subkey, std::string_view key_class,
                 std::uint32_t options, std::uint32_t sam,
                 const RegSecurityAttributes* security, RegHandle* out,
                 std::uint32_t* disposition) override;
  bool Flush(std::string* err) override;
  std::optional<std::string> flush_error;  // makes Flush fail with this text

 private:
  std::vector<std::string>* log_;
};

// Returns the string value |name| of the key at |path| below
// HKEY_LOCAL_MACHINE, or nullopt when the key or value is missing.
std::optional<std::string> ReadString(Registry& registry, const std::string& path,
                                      const std::string& name);

// Sets a value below HKEY_LOCAL_MACHINE, creating the key.
void SetValue(Registry& registry, const std::string& path, const std::string& name,
              std::uint32_t type, const std::string& bytes);
void SetString(Registry& registry, const std::string& path, const std::string& name,
               const std::string& text);

// A log that keeps its lines, without stamps.
class MemoryLog : public LogSink {
 public:
  std::vector<std::string> lines;
  // Whether some line holds |text|.
  bool Has(std::string_view text) const;

 protected:
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
};

// Install records in memory, keyed by id; the program and manifest copies
// are noted by the manifest path they came from.
class MemoryRecordStore : public RecordStore {
 public:
  bool Save(std::string_view id, std::string_view text, std::string_view manifest,
            std::string* err) override;
  bool Load(std::string_view id, std::string* text, bool* missing,
            std::string* err) override;
  bool SaveStamps(std::string_view id, std::string_view text, std::string* err) override;
  bool LoadStamps(std::string_view id, std::string* text) override;
  std::vector<std::string> Ids() override;
  bool Remove(std::string_view id, std::string* err) override;
  std::string Command(std::string_view id, EntryCommand run) override;
  // Busy while |held_elsewhere| is set, or for the first |busy_tries| tries.
  LockState TryLock(std::string* err) override;
  void Unlock() override { held = false; }

  std::map<std::string, std::string, std::less<>> records;
  bool held = false;
  bool held_elsewhere = false;
  int busy_tries = 0;
  std::optional<std::string> lock_error;  // makes TryLock fail with this text
  std::map<std::string, std::string, std::less<>> manifests;
  std::map<std::string, std::string, std::less<>> stamps;
  std::optional<std::string> save_error;  // makes Save fail with this text
};

// A delivery folder, a product folder with its executable, and ports on them:
// the real disk, a hive in memory with the product key, a fake window.
// A manifest of one content folder, Media, and two courses: Intro (VM-1,
// 001) and Advanced (VM-2, 002).
inline constexpr char kTwoCourseManifest[] =
    "Media\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\nAdvanced\r\nVM-2\r\n002\r\n";

// The delivery in |platform|'s program folder, as the programs hand it to
// their runs.
Delivery DeliveryOf(Platform& platform);

// The Modules key of |course| below HKEY_LOCAL_MACHINE.
std::string ModulesKey(const std::string& course);

struct InstallFixture {
  // |product_key|: whether the registry holds the product key ("path" to the
  // product folder, "version" 1.0).
  explicit InstallFixture(bool product_key = true);
  // Writes info.txt in the delivery folder.
  void Manifest(const std::string& text) const;
  // Writes a file in the delivery folder.
  void Delivery(const std::string& name, const std::string& text) const;
  // The product folder as stored in the registry: with a final separator.
  std::string product_text() const { return product.string() + "/"; }

  TempDir dir;
  fs::path delivery;
  fs::path product;
  std::vector<std::string> log;
  RecordingFileSystem files{&log};
  RecordingRegistry registry{&log};
  FakeWindow window;
  Platform platform{files, registry, window};
  InstallState state;
  // The same ports with a log and an install record store.
  MemoryLog run_log;
  MemoryRecordStore records;
  Platform recording{files, registry, window, run_log, records};
};

// A second delivery beside the fixture's, with its own manifest and content
// files below Media, installed through the same disk, registry and record
// store.
struct OtherDelivery {
  OtherDelivery(InstallFixture& f, const std::string& manifest,
                const std::map<std::string, std::string>& media = {{"a.txt", "a"}},
                const std::string& folder = "other")
      : path(f.dir / folder),
        written(Write(path, manifest, media)),
        window(path.string(), &f.log),
        platform{f.files, f.registry, window, f.run_log, f.records} {}
  static bool Write(const fs::path& path, const std::string& manifest,
                    const std::map<std::string, std::string>& media) {
    WriteFile(path / "info.txt", manifest);
    for (const auto& [name, text] : media) WriteFile(path / "Media" / name, text);
    return true;
  }
  fs::path path;
  bool written;
  FakeWindow window;
  Platform platform;
};

#ifndef _WIN32
struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Runs |program| with |args|, no standard input and its output captured
// (through files in |scratch|). With |file_size_limit| set, no file it writes
// may grow past that many bytes, as on a full disk.
Outcome RunCommand(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& scratch, long file_size_limit = 0);
#endif

#endif  // TESTS_TEST_SUPPORT_H_
