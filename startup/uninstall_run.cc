#include "startup/uninstall_run.h"

#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "install/install_paths.h"
#include "install/install_record.h"
#include "manifest/manifest.h"
#include "registry/module_registration.h"
#include "registry/product.h"
#include "registry/uninstall_entry.h"
#include "startup/install_state.h"
#include "startup/main.h"
#include "startup/message_table.h"

namespace {

std::string Folded(std::string_view name) { return FoldedName(name); }

// What other deliveries' records hold: those stay installed.
struct Shared {
  std::set<std::string> files;  // folded paths
  // Folded key and name -> the text another delivery wrote there.
  std::map<std::string, std::string> values;
  bool any = false;
  // A record that cannot be read might hold anything: nothing is removed.
  std::string unreadable;
};

std::string ValueIdentity(const RecordedValue& v) {
  return Folded(v.key) + '\n' + Folded(v.name);
}

Shared OtherRecords(Platform& platform, std::string_view id,
                    std::string_view product_folder) {
  Shared shared;
  for (const std::string& other : platform.records.Ids()) {
    if (other == id) continue;
    std::string text, err;
    InstallRecord record;
    if (!platform.records.Load(other, &text, nullptr, &err) ||
        !ParseRecord(text, &record, &err)) {
      shared.unreadable = "install record " + other + " (" + err + ")";
      continue;
    }
    shared.any = true;
    // Files in another product folder (the product was moved) are others.
    if (Folded(record.product_folder) == Folded(product_folder)) {
      for (const auto& f : record.files) shared.files.insert(Folded(f.path));
    }
    for (const auto& v : record.values) shared.values[ValueIdentity(v)] = v.text;
  }
  return shared;
}

class Removal {
 public:
  Removal(Platform& platform, const InstallRecord& record)
      : platform_(platform), record_(record) {}

  void Files(const Shared& shared) {
    FileSystem& files = platform_.files;
    for (const RecordedFile& f : record_.files) {
      const std::string path = InProductFolder(record_.product_folder, f.path);
      const std::string shown = "file \"" + ShownName(f.path) + "\"";
      if (shared.files.count(Folded(f.path))) {
        Log(shown + ": kept, another installed delivery holds it too");
        continue;
      }
      if (!files.FileExists(path)) {
        Log(shown + ": already gone");
        continue;
      }
      std::uint64_t size = 0;
      std::string sha256, err;
      // What cannot be read now (open in a player, a link put in its place)
      // stays, and so does the record, so that a later run can finish.
      if (!files.DigestFile(path, &size, &sha256, &err)) {
        Fail(shown + " (cannot be checked: " + err + ")");
        continue;
      }
      if (size != f.size || sha256 != f.sha256) {
        Log(shown + ": kept, changed since the install");
        continue;
      }
      if (!files.RemoveFile(path, &err)) {
        Fail(shown + " (" + err + ")");
      } else {
        Log(shown + ": removed");
      }
    }
    // Parents come first in the record: deepest first here.
    for (auto it = record_.folders.rbegin(); it != record_.folders.rend(); ++it) {
      const std::string path = InProductFolder(record_.product_folder, *it);
      if (!files.FolderExists(path)) continue;
      std::string err;
      if (files.RemoveFolder(path, &err)) {
        Log("folder \"" + ShownName(*it) + "\": removed");
      } else {
        Log("folder \"" + ShownName(*it) + "\": kept (" + err + ")");
      }
    }
  }

  void Values(const Shared& shared) {
    Registry& registry = platform_.registry;
    std::set<std::string> keys;
    for (const RecordedValue& v : record_.values) {
      const std::string shown = "value " + v.name + " of " + v.key;
      const auto other = shared.values.find(ValueIdentity(v));
      if (shared.any && Folded(v.key) == Folded(kSetupRegistryPath)) {
        Log(shown + ": kept, another delivery is installed");
        continue;
      }
      ScopedRegKey key(registry);
      if (registry.OpenKey(kHkeyLocalMachine, v.key, 0, kKeyAllAccess, key.receive()) !=
          kRegOk) {
        Log(shown + ": already gone");
        continue;
      }
      std::string now;
      if (!QueryStringValue(registry, key.get(), v.name, &now)) {
        Log(shown + ": already gone");
      } else if (now != v.text) {
        Log(shown + ": kept, changed since the install");
      } else if (other != shared.values.end()) {
        // The same course in another installed delivery: it gets back what
        // that delivery wrote.
        Restore(key.get(), v, other->second, shown);
      } else if (const long r = registry.DeleteValue(key.get(), v.name); r != kRegOk) {
        Fail(shown + " (error " + std::to_string(r) + ")");
      } else {
        Log(shown + ": removed");
      }
      keys.insert(v.key);
    }
    // Keys left empty go, up to the product's own key, which stays.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      const bool course = Folded(*it).starts_with(Folded(ProductRegistryPath) + "\\");
      RemoveEmptyKeys(registry, *it,
                      course ? std::string(ProductRegistryPath) : "SOFTWARE\\Quendrel");
    }
  }

  void Restore(RegHandle key, const RecordedValue& v, const std::string& text,
               const std::string& shown) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
    if (text == v.text) {
      Log(shown + ": kept, another installed delivery wrote it too");
    } else if (const long r = platform_.registry.SetValue(
                   key, v.name, kRegSz, std::span(bytes, text.size() + 1));
               r != kRegOk) {
      Fail(shown + " (error " + std::to_string(r) + ")");
    } else {
      Log(shown + ": set back to what another installed delivery wrote");
    }
  }

  void Entry() {
    std::string err;
    if (!RemoveUninstallEntry(platform_, record_, &err)) {
      Fail("uninstall entry (" + err + ")");
    } else {
      Log("uninstall entry: removed");
    }
  }

  void Flush() {
    std::string err;
    if (!platform_.registry.Flush(&err)) Fail("registry changes (" + err + ")");
  }

  const std::vector<std::string>& failed() const { return failed_; }

 private:
  void Log(const std::string& line) { platform_.log.Line(line); }
  void Fail(const std::string& item) {
    failed_.push_back(item);
    Log("not removed: " + item);
  }

  Platform& platform_;
  const InstallRecord& record_;
  std::vector<std::string> failed_;
};

ExitCode Tell(Platform& platform, ExitCode code, const std::string& text,
              unsigned style) {
  platform.window.MessageBox(text, style, std::nullopt);
  platform.log.Line("finished: exit status " + std::to_string(static_cast<int>(code)));
  return code;
}

ExitCode Uninstall(Platform& platform) {
  const std::string delivery = platform.window.ProgramFolder();
  // Security: nothing is written until the record names what is ours.
  platform.files.SetBounds(delivery, "");
  platform.log.Line("uninstall; delivery: " + delivery);
  InstallState state;
  try {
    const bool opened = OpenManifest(state, platform);
    if (opened) ReadManifest(state);
    CloseManifest(state);
    if (!opened) {
      platform.log.Line("refused: the delivery holds no readable info.txt");
      return Tell(platform, ExitCode::kRefused, LoadMessage(platform, kMsgNotInstalled),
                  kMbIconExclamation);
    }
  } catch (const ManifestError& e) {
    CloseManifest(state);
    const std::string text =
        LoadMessage(platform, kMsgManifestUnreadable) + "\n" + e.what();
    platform.log.Line("manifest: " + text);
    return Tell(platform, ExitCode::kManifestUnreadable, text, kMbIconExclamation);
  }

  const std::string id = RecordId(state.ModuleStrings);
  std::string text, err;
  bool missing = false;
  InstallRecord record;
  if (!platform.records.Load(id, &text, &missing, &err) ||
      !ParseRecord(text, &record, &err)) {
    platform.log.Line("refused: no install record " + id + " (" + err + ")");
    return Tell(platform, ExitCode::kRefused, LoadMessage(platform, kMsgNotInstalled),
                kMbIconExclamation);
  }
  platform.log.Line("install record " + id + ": " + std::to_string(record.files.size()) +
                    " files in " + record.product_folder);

  const Shared shared = OtherRecords(platform, id, record.product_folder);
  if (!shared.unreadable.empty()) {
    platform.log.Line("not removed: anything, since " + shared.unreadable +
                      " cannot be read and may hold the same files");
    return Tell(platform, ExitCode::kInstalledWithFailures,
                LoadMessage(platform, kMsgRemovalIncomplete) + "\n" + shared.unreadable,
                kMbIconExclamation);
  }
  platform.files.SetBounds(record.product_folder, record.product_folder);
  Removal removal(platform, record);
  removal.Files(shared);
  removal.Values(shared);
  if (removal.failed().empty()) removal.Entry();
  removal.Flush();
  if (!removal.failed().empty()) {
    std::string box = LoadMessage(platform, kMsgRemovalIncomplete);
    for (const auto& item : removal.failed()) box += "\n" + item;
    return Tell(platform, ExitCode::kInstalledWithFailures, box, kMbIconExclamation);
  }
  if (!platform.records.Remove(id, &err)) {
    // Left behind, it would keep other deliveries' files "shared" for good.
    const std::string box = LoadMessage(platform, kMsgRemovalIncomplete) +
                            "\ninstall record " + id + " (" + err + ")";
    platform.log.Line("not removed: install record " + id + " (" + err + ")");
    return Tell(platform, ExitCode::kInstalledWithFailures, box, kMbIconExclamation);
  } else {
    platform.log.Line("install record " + id + ": removed");
  }
  return Tell(platform, ExitCode::kInstalled, LoadMessage(platform, kMsgRemoved), kMbOk);
}

}  // namespace

ExitCode RunUninstall(Platform& platform) {
  try {
    return Uninstall(platform);
  } catch (const std::exception& e) {
    platform.window.ReportError(std::string("unexpected failure: ") + e.what());
    platform.log.Line(std::string("unexpected failure: ") + e.what());
    return ExitCode::kInternalError;
  }
}
