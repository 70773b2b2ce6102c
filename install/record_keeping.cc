#include "install/record_keeping.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "manifest/delivery_path.h"
#include "manifest/install_paths.h"
#include "record/file_takeoff.h"
#include "record/kept_files.h"
#include "record/other_records.h"
#include "record/record_stamps.h"
#include "record/record_trust.h"
#include "record/value_takeoff.h"
#include "record/while_answering.h"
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

// Adds |keys| that |record| does not hold yet to its keys.
void AddKeys(const std::vector<std::string>& keys, InstallRecord* record) {
  std::set<std::string> ours;
  for (const auto& k : record->keys) ours.insert(FoldedName(k));
  for (const auto& k : keys) {
    if (ours.insert(FoldedName(k)).second) record->keys.push_back(k);
  }
}

// File names as the file system compares them, looked up without a copy of
// each where it keeps case: a view of the path itself, or of its folded form
// kept here. Tens of thousands of files are matched at the end of a run.
class NameKeys {
 public:
  explicit NameKeys(bool folds_case) : folds_case_(folds_case) {}
  // A key that lives as long as both this and |path|.
  std::string_view Keep(const std::string& path) {
    if (!folds_case_) return path;
    return folded_.emplace_back(FoldedName(path));
  }
  // A key to look up, until the next call.
  std::string_view Of(const std::string& path) {
    if (!folds_case_) return path;
    scratch_ = FoldedName(path);
    return scratch_;
  }

 private:
  bool folds_case_;
  std::deque<std::string> folded_;  // where keys stay put as more come
  std::string scratch_;
};

// A reinstall of the same delivery finds its folders already there: they
// stay the first install's to remove, and so do files that this run did not
// write again. What the first install found there before it stays found.
void MergeFiles(const std::vector<std::string>& earlier_folders,
                const std::vector<RecordedFile>& earlier_files, bool folds_case,
                InstallRecord* now) {
  const auto key = [&](std::string_view path) { return FileNameKey(path, folds_case); };
  std::set<std::string> folders;
  for (const auto& f : now->folders) folders.insert(key(f));
  std::vector<std::string> merged_folders;
  for (const auto& f : earlier_folders) {
    if (folders.insert(key(f)).second) merged_folders.push_back(f);
  }
  now->folders.insert(now->folders.begin(), merged_folders.begin(), merged_folders.end());

  // The first earlier file of each name (by index), and whether a file of
  // this run took its place.
  NameKeys names(folds_case);
  std::unordered_map<std::string_view, std::size_t> earlier_by_name;
  earlier_by_name.reserve(earlier_files.size());
  std::vector<std::size_t> first_of(earlier_files.size());
  for (std::size_t i = 0; i < earlier_files.size(); ++i) {
    first_of[i] =
        earlier_by_name.emplace(names.Keep(earlier_files[i].path), i).first->second;
  }
  std::vector<bool> merged(earlier_files.size());
  for (auto& f : now->files) {
    const auto it = earlier_by_name.find(names.Of(f.path));
    if (it == earlier_by_name.end() || merged[it->second]) continue;
    f.found = earlier_files[it->second].found;
    merged[it->second] = true;
  }
  for (std::size_t i = 0; i < earlier_files.size(); ++i) {
    if (!merged[first_of[i]]) now->files.push_back(earlier_files[i]);
  }
}

// Values, and the keys along the entry's path, are the same wherever the
// product lies: they stay the first install's, with what it found. Files
// merge when |same_folder|; otherwise the earlier folder's files stay in the
// record as what was installed elsewhere. So do earlier installs elsewhere,
// unless that folder is the product's again (|back_here|, one flag each).
void MergeEarlier(const InstallRecord& earlier, bool same_folder, bool folds_case,
                  const std::vector<bool>& back_here, InstallRecord* now) {
  if (same_folder) {
    MergeFiles(earlier.folders, earlier.files, folds_case, now);
  } else if (!earlier.files.empty() || !earlier.folders.empty()) {
    now->elsewhere.push_back(
        {earlier.product_folder, earlier.product_id, earlier.folders, earlier.files});
  }
  for (std::size_t i = 0; i < earlier.elsewhere.size(); ++i) {
    const ElsewhereFolder& e = earlier.elsewhere[i];
    if (back_here[i]) {
      MergeFiles(e.folders, e.files, folds_case, now);
    } else {
      now->elsewhere.push_back(e);
    }
  }

  std::map<std::string, const RecordedValue*> earlier_values;
  for (const auto& v : earlier.values) earlier_values.emplace(ValueKey(v), &v);
  for (auto& v : now->values) {
    const auto it = earlier_values.find(ValueKey(v));
    if (it == earlier_values.end()) continue;
    v.found = it->second->found;
    v.earlier = it->second->earlier;
    earlier_values.erase(it);
  }
  for (const auto& v : earlier.values) {
    if (earlier_values.count(ValueKey(v))) now->values.push_back(v);
  }
  now->entry_keys_created = earlier.entry_keys_created;
  AddKeys(earlier.keys, now);
}

// Of the values other deliveries hold under one name, the one whose record
// says what stood there before any of them: the last that found one there,
// else the first.
const RecordedValue& FoundBefore(const std::vector<const RecordedValue*>& held) {
  const auto found = std::find_if(held.rbegin(), held.rend(),
                                  [](const RecordedValue* v) { return v->found; });
  return found != held.rend() ? **found : *held.front();
}

// The folders of |others| that |record|'s files lie in become |record|'s own
// as well: whichever delivery goes last takes them off, once empty. A file or
// value that another delivery holds is shared: what was there before all of
// them is what that delivery found, and whichever goes last leaves it, or
// sets it back.
void ShareWithOthers(const OthersHold& others, bool folds_case, InstallRecord* record) {
  const auto key = [&](std::string_view path) { return FileNameKey(path, folds_case); };
  std::set<std::string> ours;
  for (const auto& f : record->folders) ours.insert(key(f));
  for (auto& file : record->files) {
    if (const auto it = others.files.find(key(file.path)); it != others.files.end()) {
      file.found = std::any_of(it->second.begin(), it->second.end(),
                               [](const HeldFile& h) { return h.file->found; });
    }
    for (std::size_t cut = file.path.find('\\'); cut != std::string::npos;
         cut = file.path.find('\\', cut + 1)) {
      const std::string folder = file.path.substr(0, cut);
      if (others.folders.count(key(folder)) && ours.insert(key(folder)).second) {
        record->folders.push_back(folder);
      }
    }
  }
  std::vector<std::string> shared_keys;
  for (auto& value : record->values) {
    if (const auto it = others.values.find(ValueKey(value)); it != others.values.end()) {
      const RecordedValue& held = FoundBefore(it->second);
      value.found = held.found;
      value.earlier = held.earlier;
    }
    // A key another delivery made that this one writes into: whichever goes
    // last removes it, once empty.
    for (std::string key = value.key; !key.empty();) {
      if (const auto it = others.keys.find(FoldedName(key)); it != others.keys.end()) {
        shared_keys.push_back(it->second);
      }
      const std::size_t cut = key.rfind('\\');
      key.resize(cut == std::string::npos ? 0 : cut);
    }
  }
  AddKeys(shared_keys, record);
  // Parents before their children, as the uninstall expects.
  std::stable_sort(record->folders.begin(), record->folders.end(),
                   [](const std::string& a, const std::string& b) {
                     return std::count(a.begin(), a.end(), '\\') <
                            std::count(b.begin(), b.end(), '\\');
                   });
}

// What an update takes off once its record is stored: files and folders of
// the earlier install that this one no longer ships.
struct Drops {
  std::string owner;
  // Each with whether what the install kept of the file it replaced goes
  // back in its place.
  std::vector<std::pair<RecordedFile, bool>> files;
  std::vector<std::string> folders;  // deepest first
};

// Decides what the earlier install of this delivery put into this product
// folder and this run no longer ships (a new edition dropped it), so that
// the record afterwards holds this edition alone. A file goes only while it
// holds what was installed, belongs to the installing account and no other
// delivery holds it; what the install found there comes back in its place
// when it was kept. One that was there before the earlier install and not
// kept, or was changed since, stays on the disk and leaves the record, as an
// uninstall would leave it. A folder the earlier install made goes once
// empty. What cannot be checked now stays in |earlier|, to be merged into the
// record. Nothing is removed here: the files and folders to take off go into
// |drops| and the journal, and go once the record is stored.
void TakeOffDropped(InstallState& state, Platform& platform, const Delivery& delivery,
                    const OthersHold& others, RunJournal& journal, InstallRecord* earlier,
                    Drops* drops) {
  const bool folds_case = platform.files.FoldsCase();
  const auto key = [&](std::string_view path) { return FileNameKey(path, folds_case); };
  // A shipped file's folders are the beginnings of its key, not copies:
  // tens of thousands of files lie in a few hundred folders.
  NameKeys names(folds_case);
  std::unordered_set<std::string_view> shipped, shipped_folders;
  shipped.reserve(state.Record.files.size());
  std::string_view last_folder;
  for (const RecordedFile& f : state.Record.files) {
    const std::string_view kept = names.Keep(f.path);
    shipped.insert(kept);
    // Files come folder by folder: the folders above one are added once.
    const std::size_t end = kept.rfind('\\');
    const std::string_view folder =
        kept.substr(0, end == std::string_view::npos ? 0 : end);
    if (folder == last_folder) continue;
    last_folder = folder;
    for (std::size_t cut = kept.find('\\'); cut != std::string_view::npos;
         cut = kept.find('\\', cut + 1)) {
      shipped_folders.insert(kept.substr(0, cut));
    }
  }
  for (const std::string& f : state.Record.folders) shipped_folders.insert(names.Keep(f));
  for (const std::string& f : state.FoldersInUse) shipped_folders.insert(names.Keep(f));
  const auto log = [&](const std::string& line) { platform.log.Line(line); };
  drops->owner = earlier->owner;
  // Whether a file or folder of this edition stands where |path| was: the
  // earlier one is gone then, taken off before the copy.
  const auto replaced = [&](const std::string& path) {
    if (shipped_folders.count(names.Of(path))) return true;
    for (std::size_t cut = path.find('\\'); cut != std::string::npos;
         cut = path.find('\\', cut + 1)) {
      if (shipped.count(names.Of(path.substr(0, cut)))) return true;
    }
    return false;
  };
  std::vector<RecordedFile> still;
  still.reserve(earlier->files.size());
  for (RecordedFile& f : earlier->files) {
    if (shipped.count(names.Of(f.path))) {
      still.push_back(std::move(f));
      continue;
    }
    if (replaced(f.path)) continue;
    const std::string shown = "file \"" + ShownName(f.path) + "\" (no longer shipped)";
    const std::span<const HeldFile> holders = others.FileHolders(key(f.path));
    const bool held = !holders.empty();
    // A kept copy matters only where something stood there before.
    const bool kept =
        (held || f.found) && StandsThere(platform.files, state.ProductFolder,
                                         KeptPath(f.path, state.Record.id));
    std::string not_handed;
    const FileFate fate = SettleFileFate(platform, state.ProductFolder, f,
                                         state.Record.id, holders, kept, &not_handed);
    if (fate == FileFate::kLater) {
      // Left in the record, so that a later run can finish.
      log(shown + ": not removed now (" + NotHandedOverText(not_handed) + ")");
      still.push_back(f);
      continue;
    }
    if (fate == FileFate::kKeepHeld) {
      log(shown + ": kept, another installed delivery holds it");
      continue;
    }
    if (fate == FileFate::kKeepFound) {
      log(shown + ": kept, it was there before the install");
      continue;
    }
    // What stood there before the install and was kept comes back.
    const bool put_back = fate == FileFate::kPutBack;
    FileFacts facts;
    std::string err;
    const bool looked = platform.files.Inspect(
        InProductFolder(state.ProductFolder, f.path), f.size, &facts, &err);
    if (looked && facts.kind == FileKind::kFile && facts.size == f.size &&
        facts.sha256 == f.sha256 &&
        (earlier->owner.empty() || facts.owner == earlier->owner)) {
      journal.Drop(f.path, f.size, f.sha256, earlier->owner, put_back);
      drops->files.emplace_back(std::move(f), put_back);
    } else if (facts.kind == FileKind::kMissing) {
      log(shown + ": already gone");
    } else if (facts.kind == FileKind::kFile && !facts.sha256.empty() &&
               (facts.size != f.size || facts.sha256 != f.sha256)) {
      log(shown + ": kept, changed since the install");
    } else if (facts.kind == FileKind::kFile && facts.size != f.size) {
      log(shown + ": kept, changed since the install");
    } else if (facts.kind == FileKind::kFile && !earlier->owner.empty() &&
               facts.owner != earlier->owner) {
      log(shown + ": kept, it belongs to another account (" + facts.owner + ")");
    } else {
      // Left in the record, so that a later run can finish.
      log(shown + ": not removed now (" + err + ")");
      still.push_back(f);
    }
  }
  earlier->files = std::move(still);
  // Deepest first: parents come first in the record. A folder the delivery
  // still ships, even empty, stays, and so does one of another account.
  std::vector<std::string> folders;
  for (auto it = earlier->folders.rbegin(); it != earlier->folders.rend(); ++it) {
    const std::string path = InProductFolder(state.ProductFolder, *it);
    const std::string in_delivery = DeliveryPathOf(state, *it);
    FileFacts facts;
    std::string err;
    const bool shipped =
        shipped_folders.count(names.Of(*it)) || others.folders.count(key(*it)) ||
        (!in_delivery.empty() &&
         platform.files.FolderExists(delivery.folder + "\\" + in_delivery));
    if (shipped || !platform.files.Inspect(path, 0, &facts, &err)) {
      // Gone already, or not to be looked at: what is there stays.
      if (shipped || facts.kind != FileKind::kMissing)
        folders.insert(folders.begin(), *it);
      continue;
    }
    if (facts.kind != FileKind::kFolder ||
        (!earlier->owner.empty() && facts.owner != earlier->owner)) {
      log("folder \"" + ShownName(*it) + "\" (no longer shipped): kept, " +
          (facts.kind != FileKind::kFolder
               ? std::string("no folder stands there now")
               : "it belongs to another account (" + facts.owner + ")"));
      continue;
    }
    journal.DropFolder(*it);
    drops->folders.push_back(*it);
  }
  earlier->folders = std::move(folders);
}

// Takes off the registry values of courses the earlier install of this
// delivery registered and this edition no longer lists by name (its module
// string may live on under a new name), by the rule an uninstall follows, and
// the keys that install made for them once empty. The registry is stored with
// the rest of the run's changes, so the journal undoes this too. What stays
// (changed since, or refused) leaves |earlier|, or stays in it when it may
// yet be taken off.
void TakeOffDroppedCourses(Platform& platform, const OthersHold& others,
                           const InstallRecord& now, InstallRecord* earlier) {
  const std::string courses = FoldedName(std::string(ProductRegistryPath) + "\\");
  const auto is_course = [&](const std::string& key) {
    return FoldedName(key).starts_with(courses);
  };
  std::set<std::string> listed, live_keys;
  for (const RecordedValue& v : now.values) {
    listed.insert(ValueKey(v));
    // The keys holding this edition's values, and every key above them, stay.
    const std::string folded = FoldedName(v.key);
    live_keys.insert(folded);
    for (std::size_t cut = folded.find('\\'); cut != std::string::npos;
         cut = folded.find('\\', cut + 1)) {
      live_keys.insert(folded.substr(0, cut));
    }
  }
  for (const std::string& k : now.keys) live_keys.insert(FoldedName(k));
  std::vector<RecordedValue> still;
  std::set<std::string> emptied;
  for (RecordedValue& v : earlier->values) {
    if (!is_course(v.key) || listed.count(ValueKey(v))) {
      still.push_back(std::move(v));
      continue;
    }
    const std::string shown = "value " + ShownName(v.name) + " of " + ShownName(v.key) +
                              " (course no longer listed)";
    const auto other = others.values.find(ValueKey(v));
    const std::string* held =
        other != others.values.end() ? &FoundBefore(other->second).text : nullptr;
    std::string err;
    switch (TakeOffValue(platform.registry, v, held, &err)) {
      case ValueTakeOff::kGone:
        platform.log.Line(shown + ": already gone");
        break;
      case ValueTakeOff::kChanged:
        platform.log.Line(shown + ": kept, changed since the install");
        break;
      case ValueTakeOff::kSame:
      case ValueTakeOff::kSetBack:
        platform.log.Line(shown +
                          (held ? ": set back to what another installed delivery wrote"
                                : ": set back to what it held before the install"));
        break;
      case ValueTakeOff::kRemoved:
        platform.log.Line(shown + ": removed");
        break;
      case ValueTakeOff::kFailed:
        platform.log.Line(shown + ": not removed now (" + err + ")");
        still.push_back(std::move(v));
        continue;
    }
    emptied.insert(FoldedName(v.key));
  }
  earlier->values = std::move(still);
  // The keys that install made for those courses alone go once empty.
  std::vector<std::string> made, kept;
  for (const std::string& k : earlier->keys) {
    const std::string folded = FoldedName(k);
    const bool above_emptied =
        std::any_of(emptied.begin(), emptied.end(), [&](const std::string& e) {
          return e == folded || e.starts_with(folded + "\\");
        });
    if (is_course(k) && above_emptied && !live_keys.count(folded) &&
        !others.keys.count(folded)) {
      made.push_back(k);
    } else {
      kept.push_back(k);
    }
  }
  RemoveMadeKeys(platform.registry, made);
  for (const std::string& k : made) {
    ScopedRegKey key(platform.registry);
    if (platform.registry.OpenKey(kHkeyLocalMachine, k, 0, kKeyRead, key.receive()) ==
        kRegOk) {
      kept.push_back(k);  // it holds something still: an uninstall looks again
    } else {
      platform.log.Line("key " + ShownName(k) + " (course no longer listed): removed");
    }
  }
  earlier->keys = std::move(kept);
}

// Takes off, once the record is stored, what TakeOffDropped decided. What
// stays after all (changed meanwhile, or a folder not empty) is added back
// to |record|; returns whether anything was.
bool ApplyDrops(InstallState& state, Platform& platform, const Drops& drops,
                InstallRecord* record) {
  const auto log = [&](const std::string& line) { platform.log.Line(line); };
  bool changed = false;
  for (const auto& [f, put_back] : drops.files) {
    const std::string shown = "file \"" + ShownName(f.path) + "\" (no longer shipped)";
    FileFacts facts;
    std::string err;
    switch (TakeOffFile(platform, state.ProductFolder, f.path, f.size, f.sha256,
                        drops.owner, record->id, put_back, &facts, &err)) {
      case TakeOff::kRemoved:
        log(shown + ": removed");
        break;
      case TakeOff::kPutBack:
        log(shown + ": what stood there before the install is back");
        break;
      case TakeOff::kGone:
        log(shown + ": already gone");
        break;
      case TakeOff::kChanged:
      case TakeOff::kFolder:
        log(shown + ": kept, changed since the install");
        break;
      case TakeOff::kOtherOwner:
        log(shown + ": kept, it belongs to another account (" + facts.owner + ")");
        break;
      case TakeOff::kFailed:
        log(shown + ": not removed now (" + err + ")");
        record->files.push_back(f);
        changed = true;
        break;
    }
  }
  for (const std::string& folder : drops.folders) {
    std::string err;
    if (platform.files.RemoveFolder(InProductFolder(state.ProductFolder, folder), &err)) {
      log("folder \"" + ShownName(folder) + "\" (no longer shipped): removed");
    } else {
      // Most often something the run did not take off is still in it.
      log("folder \"" + ShownName(folder) + "\" (no longer shipped): kept (" + err + ")");
      record->folders.push_back(folder);
      changed = true;
    }
  }
  if (changed) {
    std::stable_sort(record->folders.begin(), record->folders.end(),
                     [](const std::string& a, const std::string& b) {
                       return std::count(a.begin(), a.end(), '\\') <
                              std::count(b.begin(), b.end(), '\\');
                     });
  }
  return changed;
}

}  // namespace

void LoadEarlierRecord(InstallState& state, Platform& platform) {
  InstallRecord& record = state.Record;
  record.id = RecordId(state.ModuleStrings);
  if (platform.records.Command(record.id, EntryCommand::kUninstall).empty()) return;
  std::string text, err;
  record.product_folder = state.ProductFolder;
  FolderIdentity product;
  if (platform.files.IdentifyFolder(state.ProductFolder, &product, &err)) {
    record.product_id = product.id;
  } else {
    platform.log.Line("product folder cannot be identified: " + err);
  }
  if (!platform.records.Load(record.id, &text, nullptr, &err)) return;
  bool parsed = false;
  WhileAnswering(platform.window,
                 [&] { parsed = ParseRecord(text, &state.earlier.record, &err); });
  if (!parsed) {
    platform.log.Line("the earlier install record of this delivery is damaged (" + err +
                      "); it is replaced");
    state.earlier.record = InstallRecord();
    return;
  }
  state.earlier.found = true;
  // Only a record that names nothing but what its install writes, in this
  // very product folder, may decide what is left in place or taken off.
  if (!RecordStaysInItsPlace(state.earlier.record, record.id, &err)) {
    platform.log.Line("the earlier install record of this delivery is not trusted (" +
                      err + "): every file is copied again, none taken off");
    return;
  }
  state.earlier.here =
      SameProductFolder(platform.files, state.earlier.record, record.product_id);
  std::string stamps;
  if (state.earlier.here && platform.records.LoadStamps(record.id, &stamps)) {
    WhileAnswering(platform.window, [&] {
      if (!ApplyStamps(stamps, text, &state.earlier.record)) {
        platform.log.Line(
            "the stamps kept with the earlier install record are not its own: every "
            "file in place is read again");
      }
    });
  }
}

bool KeepInstallRecord(InstallState& state, Platform& platform, RunJournal& journal,
                       const Delivery& delivery, OthersRead& others_read) {
  InstallRecord& record = state.Record;
  record.id = RecordId(state.ModuleStrings);
  if (platform.records.Command(record.id, EntryCommand::kUninstall).empty()) {
    platform.log.Line("this run keeps no install record");
    return false;
  }
  if (!state.outcome.records_off.empty()) {
    state.FailedItems.push_back("install record (" + state.outcome.records_off + ")");
    return false;
  }
  // Each step below takes tens of milliseconds for tens of thousands of
  // courses: the window answers between them.
  platform.window.Yield();
  std::string err;
  record.owner = platform.files.OwnAccount();
  record.install_date = TodayText();
  record.source = delivery.folder;
  record.modules = state.ModuleStrings;
  std::sort(record.modules.begin(), record.modules.end());
  record.courses = state.ModuleNames;
  platform.window.Yield();

  const bool folds_case = platform.files.FoldsCase();
  const OthersHold& others = others_read.Hold();
  Drops drops;
  if (state.earlier.found) {
    InstallRecord& earlier = state.earlier.record;
    // What was moved out of this edition's way goes with the run.
    if (!state.ClearedFiles.empty()) {
      std::set<std::string> cleared;
      for (const auto& [path, aside] : state.ClearedFiles) cleared.insert(path);
      std::erase_if(earlier.files,
                    [&](const RecordedFile& f) { return cleared.count(f.path) > 0; });
    }
    const bool same = SameProductFolder(platform.files, earlier, record.product_id);
    if (!same) {
      platform.log.Line(
          "the earlier install of this delivery went into " +
          ShownName(earlier.product_folder) + ", where the product no longer lies: its " +
          std::to_string(earlier.files.size()) + " files stay in the record, kept there");
    } else if (!state.earlier.here) {
      // Not trusted: nothing it names is taken off.
    } else if (!state.FailedItems.empty() || state.ContentMissing) {
      platform.log.Line(
          "files of the earlier install that this delivery no longer "
          "ships are kept: the install did not copy everything");
    } else if (!others.unreadable.empty()) {
      platform.log.Line(
          "files of the earlier install that this delivery no longer "
          "ships are kept: " +
          others.unreadable + " cannot be read and may hold them");
    } else {
      TakeOffDropped(state, platform, delivery, others, journal, &earlier, &drops);
      TakeOffDroppedCourses(platform, others, record, &earlier);
    }
    std::vector<bool> back_here;
    for (const ElsewhereFolder& e : earlier.elsewhere) {
      back_here.push_back(IsProductFolder(platform.files, e, record.product_id));
    }
    WhileAnswering(platform.window,
                   [&] { MergeEarlier(earlier, same, folds_case, back_here, &record); });
  }
  WhileAnswering(platform.window, [&] {
    ShareWithOthers(others, folds_case, &record);
    // One order, whatever order the copy threads finished in: a reinstall of
    // an unchanged delivery then makes the very record that is stored. The
    // order is found on indices, and each file then moved once.
    std::vector<std::size_t> order(record.files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
      const RecordedFile& a = record.files[i];
      const RecordedFile& b = record.files[j];
      return std::tie(a.path, a.size, a.sha256, a.found) <
             std::tie(b.path, b.size, b.sha256, b.found);
    });
    std::vector<RecordedFile> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) sorted.push_back(std::move(record.files[i]));
    record.files = std::move(sorted);
  });

  std::uint64_t bytes = 0;
  for (const auto& f : record.files) bytes += f.size;
  NoteUninstallEntry(platform.registry, record.id, &record.entry_key,
                     &record.entry_keys_created);
  // All or nothing: with an item failed, the record is never named, and the
  // run is undone from its journal.
  if (state.AllOrNothing && !state.FailedItems.empty() && journal.started()) return true;
  const std::string manifest = delivery.folder + "\\info.txt";
  std::string formatted;
  WhileAnswering(platform.window, [&] { formatted = FormatRecord(record); });
  // The journal names the record before anything is stored; the registry
  // then the record follow. A run killed before the record is stored is
  // undone by the next, one killed after it is finished.
  err.clear();
  if (formatted.size() > kMaxRecordBytes) {
    err = "longer than the record store takes";
  } else if (!journal.Commit(formatted, &err)) {
    err = "the journal of this run could not be stored (" + err + ")";
  } else if (!platform.registry.Flush(&err)) {
    // Only the registry failed: the next run undoes the copies.
    state.outcome.busy =
        state.outcome.busy || (journal.started() && state.FailedItems.empty() &&
                               platform.registry.FlushWasBusy());
    state.FailedItems.push_back("registry changes (" + err + ")");
    platform.log.Line("registry changes could not be stored: " + err);
    err = "the registry changes it holds were not stored";
  } else {
    platform.log.Line("registry changes stored");
    if (platform.records.Save(record.id, formatted, manifest, &err)) err.clear();
  }
  if (!err.empty()) {
    state.FailedItems.push_back("install record (" + err + ")");
    platform.log.Line("install record failed: " + err +
                      (journal.started() ? "; the next run undoes this install" : ""));
    return true;
  }
  platform.log.Line("install record " + record.id + ": " +
                    std::to_string(record.files.size()) + " files, " +
                    std::to_string(record.values.size()) + " registry values kept");
  // The entry once its uninstall has a record to work from; a run killed
  // before it is stored is finished by the next, which writes it.
  const std::string entry_item = "uninstall entry";
  if (!WriteUninstallEntry(platform, UninstallEntryOf(record), (bytes + 1023) / 1024,
                           &err) ||
      !platform.registry.Flush(&err)) {
    state.FailedItems.push_back(entry_item + " (" + err + ")");
    platform.log.Line(entry_item + " failed: " + err);
  } else {
    platform.log.Line(entry_item + ": HKEY_LOCAL_MACHINE\\" + record.entry_key +
                      " written");
  }
  // Finished forward from here, by this run or, should it be killed, the
  // next: what the record no longer holds goes, and what the copies kept of
  // files they replaced is kept for the uninstall or goes.
  if (ApplyDrops(state, platform, drops, &record)) {
    WhileAnswering(platform.window, [&] { formatted = FormatRecord(record); });
    if (!journal.Commit(formatted, &err) ||
        !platform.records.Save(record.id, formatted, manifest, &err)) {
      platform.log.Line("install record could not be stored again (" + err + ")");
    }
  }
  for (const auto& [path, aside] : state.ClearedFiles) {
    platform.files.RemoveFile(InProductFolder(state.ProductFolder, aside), &err);
  }
  for (const auto& [path, own] : state.ReplacedFiles) {
    SettleKept(platform, state.ProductFolder, path, own ? Before::kOwn : Before::kForeign,
               platform.files.ScratchToken(), record.id);
  }
  // The folders the drops removed files through go before the journal that
  // names them.
  std::set<std::string> drop_folders;
  for (const auto& [f, put_back] : drops.files) {
    const std::size_t cut = f.path.rfind('\\');
    drop_folders.insert(cut == std::string::npos ? "" : f.path.substr(0, cut));
  }
  for (const std::string& folder : drop_folders) {
    platform.files.ClearScratch(InProductFolder(state.ProductFolder, folder),
                                platform.files.ScratchToken());
  }
  std::string stamps;
  WhileAnswering(platform.window, [&] { stamps = FormatStamps(record, formatted); });
  if (!platform.records.SaveStamps(record.id, stamps, &err)) {
    platform.log.Line("the record's stamps were not kept (" + err +
                      "): the next install of this delivery reads every file again");
    err.clear();
  }
  journal.End();
  return true;
}
