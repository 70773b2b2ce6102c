#include "install/record_keeping.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "install/while_answering.h"
#include "registry/uninstall_entry.h"

std::string TodayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

namespace {

std::string Folded(std::string_view name) { return FoldedName(name); }

// A reinstall of the same delivery finds its folders already there: they
// stay the first install's to remove, and so do files, values and keys that
// this run did not write again.
void MergeEarlier(const InstallRecord& earlier, InstallRecord* now) {
  std::set<std::string> folders, files;
  for (const auto& f : now->folders) folders.insert(Folded(f));
  for (const auto& f : now->files) files.insert(Folded(f.path));
  std::vector<std::string> merged_folders;
  for (const auto& f : earlier.folders) {
    if (folders.insert(Folded(f)).second) merged_folders.push_back(f);
  }
  now->folders.insert(now->folders.begin(), merged_folders.begin(), merged_folders.end());
  for (const auto& f : earlier.files) {
    if (files.insert(Folded(f.path)).second) now->files.push_back(f);
  }
  std::set<std::string> values;
  for (const auto& v : now->values) values.insert(Folded(v.key) + '\n' + Folded(v.name));
  for (const auto& v : earlier.values) {
    if (values.insert(Folded(v.key) + '\n' + Folded(v.name)).second) {
      now->values.push_back(v);
    }
  }
  now->entry_keys_created = earlier.entry_keys_created;
}

// The folders of |theirs| (folded) that |record|'s files lie in become
// |record|'s own as well.
void AddSharedFolders(const std::set<std::string>& theirs, InstallRecord* record) {
  std::set<std::string> ours;
  for (const auto& f : record->folders) ours.insert(Folded(f));
  for (const auto& file : record->files) {
    for (std::size_t cut = file.path.find('\\'); cut != std::string::npos;
         cut = file.path.find('\\', cut + 1)) {
      const std::string folder = file.path.substr(0, cut);
      if (theirs.count(Folded(folder)) && ours.insert(Folded(folder)).second) {
        record->folders.push_back(folder);
      }
    }
  }
  // Parents before their children, as the uninstall expects.
  std::stable_sort(record->folders.begin(), record->folders.end(),
                   [](const std::string& a, const std::string& b) {
                     return std::count(a.begin(), a.end(), '\\') <
                            std::count(b.begin(), b.end(), '\\');
                   });
}

// A folder another delivery made and this one wrote into is this one's to
// remove as well, once empty: whichever goes last takes it off. Records are
// read here and taken apart while the window answers.
void ShareFolders(Platform& platform, InstallRecord* record) {
  std::set<std::string> theirs;
  for (const std::string& id : platform.records.Ids()) {
    if (id == record->id) continue;
    std::string text, err;
    if (!platform.records.Load(id, &text, nullptr, &err)) continue;
    WhileAnswering(platform.window, [&] {
      InstallRecord other;
      if (!ParseRecord(text, &other, &err)) return;
      if (Folded(other.product_folder) != Folded(record->product_folder)) return;
      for (const auto& f : other.folders) theirs.insert(Folded(f));
    });
  }
  WhileAnswering(platform.window, [&] { AddSharedFolders(theirs, record); });
}

}  // namespace

void KeepInstallRecord(InstallState& state, Platform& platform) {
  InstallRecord& record = state.Record;
  record.id = RecordId(state.ModuleStrings);
  if (platform.records.UninstallCommand(record.id, false).empty()) {
    platform.log.Line("this run keeps no install record");
    return;
  }
  // Each step below takes tens of milliseconds for tens of thousands of
  // courses: the window answers between them.
  platform.window.Yield();
  record.product_folder = state.ProductFolder;
  record.install_date = TodayText();
  record.modules = state.ModuleStrings;
  std::sort(record.modules.begin(), record.modules.end());
  record.courses = state.ModuleNames;
  platform.window.Yield();

  std::string text, err;
  bool missing = false;
  InstallRecord earlier;
  // An earlier install into another product folder tells nothing about
  // this one.
  if (platform.records.Load(record.id, &text, &missing, &err)) {
    WhileAnswering(platform.window, [&] {
      if (ParseRecord(text, &earlier, &err) &&
          earlier.product_folder == record.product_folder) {
        MergeEarlier(earlier, &record);
      }
    });
  }
  ShareFolders(platform, &record);

  std::uint64_t bytes = 0;
  for (const auto& f : record.files) bytes += f.size;
  NoteUninstallEntry(platform.registry, record);
  // The record first: an entry is written only once its uninstall has a
  // record to work from.
  const std::string manifest = platform.window.ProgramFolder() + "\\info.txt";
  std::string formatted;
  WhileAnswering(platform.window, [&] { formatted = FormatRecord(record); });
  if (!platform.records.Save(record.id, formatted, manifest, &err)) {
    state.FailedItems.push_back("install record (" + err + ")");
    platform.log.Line("install record failed: " + err);
    return;
  }
  platform.log.Line("install record " + record.id + ": " +
                    std::to_string(record.files.size()) + " files, " +
                    std::to_string(record.values.size()) + " registry values kept");
  const std::string entry_item = "uninstall entry";
  if (!WriteUninstallEntry(platform, record, (bytes + 1023) / 1024, &err)) {
    state.FailedItems.push_back(entry_item + " (" + err + ")");
    platform.log.Line(entry_item + " failed: " + err);
  } else {
    platform.log.Line(entry_item + ": HKEY_LOCAL_MACHINE\\" + record.entry_key +
                      " written");
  }
}
