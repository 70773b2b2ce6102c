#include "record/unfinished_run.h"

#include <algorithm>
#include <optional>
#include <set>

#include "manifest/install_paths.h"
#include "platform/scratch_names.h"
#include "record/file_takeoff.h"
#include "record/install_record.h"
#include "record/kept_files.h"
#include "record/run_journal.h"
#include "registry/uninstall_entry.h"

namespace {

std::string FolderPart(const std::string& path) {
  const std::size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool FromHex(const std::string& hex, std::vector<std::uint8_t>* bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

class Settling {
 public:
  Settling(Platform& platform, const std::vector<JournalLine>& lines, std::size_t whole)
      : platform_(platform), lines_(lines), whole_(whole) {
    const auto& run = lines.front().fields;
    kind_ = run[1];
    id_ = run[2];
    folder_ = run[3];
    product_id_ = run[4];
    token_ = run[5];
  }

  // Whether the run's record was stored (removed, for an uninstall) as its
  // commit line says.
  // A run that stores its record again (after taking off what it dropped)
  // names each text first: any of them stored means the run got that far.
  bool Committed() {
    std::vector<std::string> digests;
    for (const JournalLine& line : lines_) {
      if (line.fields[0] == "commit" && line.fields.size() == 2)
        digests.push_back(line.fields[1]);
    }
    if (digests.empty()) return false;
    std::string text, err;
    bool missing = false;
    const bool loaded = platform_.records.Load(id_, &text, &missing, &err);
    if (digests.front() == "-") return !loaded && missing;
    if (!loaded) return false;
    const std::string stored = RunJournal::RecordDigest(text);
    return std::find(digests.begin(), digests.end(), stored) != digests.end();
  }

  // Whether the product folder is still the folder the run wrote into.
  bool SameFolder() {
    if (folder_.empty() || product_id_.empty()) return false;
    FolderIdentity now;
    std::string err;
    if (!platform_.files.IdentifyFolder(folder_, &now, &err)) {
      // Not reachable now (a share offline): the journal stays for a run
      // that can reach it.
      failure_ =
          "the product folder " + ShownName(folder_) + " cannot be opened (" + err + ")";
      return false;
    }
    return now.id == product_id_;
  }

  void UndoRegistry() {
    Registry& registry = platform_.registry;
    std::vector<const JournalLine*> keys;
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      const auto& f = it->fields;
      if (f[0] == "key" && f.size() == 2) keys.push_back(&*it);
      if (f[0] != "value" || f.size() != 5) continue;
      std::vector<std::uint8_t> data;
      if (!FromHex(f[4], &data)) continue;
      ScopedRegKey key(registry);
      if (f[3] == "-") {
        if (registry.OpenKey(kHkeyLocalMachine, f[1], 0, kKeyAllAccess, key.receive()) ==
                kRegOk &&
            registry.DeleteValue(key.get(), f[2]) == kRegOk) {
          ++values_;
          Undone("value " + ShownName(f[2]) + " of " + ShownName(f[1]) + " removed");
        }
        continue;
      }
      std::uint32_t type = 0;
      try {
        type = static_cast<std::uint32_t>(std::stoul(f[3]));
      } catch (const std::exception&) {
        continue;
      }
      if (registry.CreateKey(kHkeyLocalMachine, f[1], "", kRegOptionNonVolatile,
                             kKeyAllAccess, nullptr, key.receive(), nullptr) == kRegOk &&
          registry.SetValue(key.get(), f[2], type, data) == kRegOk) {
        ++values_;
        Undone("value " + ShownName(f[2]) + " of " + ShownName(f[1]) + " set back");
      }
    }
    // Keys the run made go, deepest first, once nothing is left in them.
    for (const JournalLine* line : keys) {
      const std::string& path = line->fields[1];
      bool empty = false;
      {
        ScopedRegKey key(registry);
        std::uint32_t subkeys = 0, values = 0;
        empty = registry.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()) ==
                    kRegOk &&
                registry.QueryKeyInfo(key.get(), &subkeys, &values) == kRegOk &&
                subkeys == 0 && values == 0;
      }
      if (empty && registry.DeleteKey(kHkeyLocalMachine, path) == kRegOk) {
        ++keys_;
        Undone("key " + ShownName(path) + " removed");
      }
    }
    std::string err;
    if ((values_ || keys_) && !registry.Flush(&err)) {
      failure_ = "registry changes could not be stored (" + err + ")";
    }
  }

  void UndoFiles() {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      const auto& f = it->fields;
      std::string err;
      // What the run moved out of the way comes back once what it put there
      // is gone: its folders first, then its files.
      if (f[0] == "folder-gone" && f.size() == 2) {
        const std::string full = InProductFolder(folder_, f[1]);
        if (!platform_.files.FolderExists(full) &&
            platform_.files.CreateFolder(full, &err)) {
          Undone("folder \"" + ShownName(f[1]) + "\" made again");
        }
        continue;
      }
      if (f[0] == "moved" && f.size() == 3) {
        if (StandsThere(platform_.files, folder_, f[2])) {
          if (platform_.files.RenameFile(InProductFolder(folder_, f[2]),
                                         InProductFolder(folder_, f[1]), &err)) {
            ++put_back_;
            Undone("file \"" + ShownName(f[1]) + "\": what stood there is back");
          } else if (failure_.empty()) {
            failure_ =
                "file \"" + ShownName(f[1]) + "\" could not be put back (" + err + ")";
          }
        }
        continue;
      }
      if (f[0] == "own-in" && f.size() == 2) {
        for (const std::string& path : OwnKeptIn(f[1])) {
          if (PutBackRunKept(platform_, folder_, path, token_, &failure_)) {
            ++put_back_;
            Undone("file \"" + ShownName(path) + "\": what stood there is back");
          }
        }
        continue;
      }
      if (f[0] != "name" || f.size() != 4 || f[1].size() != 1) continue;
      const auto before = static_cast<Before>(f[1][0]);
      const std::string& path = f[3];
      const std::string full = InProductFolder(folder_, path);
      if (f[2] == "folder") {
        if (before == Before::kAbsent && platform_.files.RemoveFolder(full, &err)) {
          ++removed_;
          Undone("folder \"" + ShownName(path) + "\" removed");
        }
        continue;
      }
      if (before != Before::kAbsent) {
        if (PutBackRunKept(platform_, folder_, path, token_, &failure_)) {
          ++put_back_;
          Undone("file \"" + ShownName(path) + "\": what stood there is back");
        }
        continue;
      }
      // Only a plain file: the run made nothing else.
      FileFacts facts;
      if (platform_.files.Inspect(full, 0, &facts, &err) &&
          facts.kind == FileKind::kFile && platform_.files.RemoveFile(full, &err)) {
        ++removed_;
        Undone("file \"" + ShownName(path) + "\" removed");
      }
    }
  }

  // The uninstall entry of an install whose record is stored: written last,
  // so a run killed before it leaves it to be written here.
  void FinishEntry() {
    std::string text, err;
    InstallRecord record;
    if (!platform_.records.Load(id_, &text, nullptr, &err) ||
        !ParseRecord(text, &record, &err) || record.entry_key.empty()) {
      return;
    }
    std::uint64_t bytes = 0;
    for (const RecordedFile& f : record.files) bytes += f.size;
    if (!WriteUninstallEntry(platform_, UninstallEntryOf(record), (bytes + 1023) / 1024,
                             &err) ||
        !platform_.registry.Flush(&err)) {
      failure_ = "the uninstall entry could not be written (" + err + ")";
    }
  }

  void FinishFiles() {
    for (const JournalLine& line : lines_) {
      const auto& f = line.fields;
      if (f[0] == "name" && f.size() == 4 && f[1].size() == 1 && f[2] == "file") {
        SettleKept(platform_, folder_, f[3], static_cast<Before>(f[1][0]), token_, id_);
      } else if (f[0] == "own-in" && f.size() == 2) {
        for (const std::string& path : OwnKeptIn(f[1]))
          SettleKept(platform_, folder_, path, Before::kOwn, token_, id_);
      } else if (f[0] == "moved" && f.size() == 3) {
        std::string err;
        if (platform_.files.RemoveFile(InProductFolder(folder_, f[2]), &err)) ++removed_;
      } else if (f[0] == "drop" && f.size() == 6) {
        std::uint64_t size = 0;
        try {
          size = std::stoull(f[2]);
        } catch (const std::exception&) {
          continue;
        }
        FileFacts facts;
        std::string err;
        const TakeOff done = TakeOffFile(platform_, folder_, f[1], size, f[3], f[4], id_,
                                         f[5] == "1", &facts, &err);
        if (done == TakeOff::kRemoved || done == TakeOff::kPutBack) ++removed_;
      }
    }
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      const auto& f = it->fields;
      std::string err;
      if (f[0] == "drop-folder" && f.size() == 2 &&
          platform_.files.RemoveFolder(InProductFolder(folder_, f[1]), &err)) {
        ++removed_;
      }
    }
  }

  // A first install killed while its record was being stored, or an
  // uninstall killed while it was being removed, leaves the copies that go
  // with the record: they go too.
  void ClearUnsavedRecord() {
    std::string text, err;
    bool missing = false;
    if (!platform_.records.Load(id_, &text, &missing, &err) && missing)
      platform_.records.Remove(id_, &err);
  }

  // First of all: what the run set aside goes back under its name, and its
  // temporary copies go, in every folder it wrote or removed in.
  void ClearScratch() {
    for (const JournalLine& line : lines_) {
      const auto& f = line.fields;
      if (f[0] == "aside" && f.size() == 2) folders_.insert(f[1]);
      if ((f[0] == "name" && f.size() == 4) || (f[0] == "drop" && f.size() == 6))
        folders_.insert(FolderPart(f[f[0] == "name" ? 3 : 1]));
      if (f[0] == "moved" && f.size() == 3) folders_.insert(FolderPart(f[2]));
      if (f[0] == "own-in" && f.size() == 2) folders_.insert(f[1]);
    }
    // A run that was settling this journal when it was killed may have
    // left scratch names of its own in the same folders.
    // Only what has a token's shape is looked for: the text becomes part
    // of a name pattern.
    std::set<std::string> tokens;
    if (IsRunToken(token_)) tokens.insert(token_);
    for (const JournalLine& line : lines_) {
      if (line.fields[0] == "settler" && line.fields.size() == 2 &&
          IsRunToken(line.fields[1])) {
        tokens.insert(line.fields[1]);
      }
    }
    for (const std::string& folder : folders_) {
      for (const std::string& token : tokens)
        platform_.files.ClearScratch(InProductFolder(folder_, folder), token);
    }
  }

  UnfinishedRun Settle(bool act) {
    UnfinishedRun out;
    out.found = true;
    out.kind = kind_;
    out.id = id_;
    out.finished = Committed();
    const std::string what = "an unfinished " + kind_ + " of " + id_;
    if (!act) {
      out.summary = what + " was found; the next install, uninstall or repair " +
                    (out.finished ? "finishes" : "undoes") + " it";
      return out;
    }
    if (const std::string own = platform_.files.ScratchToken();
        !own.empty() && own != token_) {
      // A line the killed run did not finish goes first: it names nothing
      // it did, and the settler's own line must not run on from it.
      std::string line, err;
      RunJournal::SettlerLine(own, &line);
      if (!platform_.records.ResumeJournal(whole_, &err) ||
          !platform_.records.AddToJournal(line, /*durable=*/true, &err)) {
        out.failure = "the journal cannot be added to (" + err + ")";
        out.summary = what + " was found; its journal cannot be added to (" + err +
                      "), so it is left";
        return out;
      }
    }
    const bool here = SameFolder();
    if (here) platform_.files.SetBounds(folder_, folder_);
    if (here) ClearScratch();
    if (!out.finished && kind_ != "uninstall") UndoRegistry();
    if (out.finished && kind_ == "install") FinishEntry();
    if (here) {
      if (out.finished && kind_ == "uninstall") {
        ClearUnsavedRecord();
      } else if (out.finished) {
        FinishFiles();
      } else if (kind_ == "install") {
        UndoFiles();
        ClearUnsavedRecord();
      }
    }
    // This run's own scratch in those folders (the folders it removed files
    // through) goes before the journal that names its token does.
    if (here) {
      const std::string own = platform_.files.ScratchToken();
      for (const std::string& folder : folders_)
        platform_.files.ClearScratch(InProductFolder(folder_, folder), own);
    }
    std::string err;
    if (failure_.empty() && !platform_.records.EndJournal(&err)) failure_ = err;
    out.failure = failure_;
    if (out.finished) {
      out.summary = what + " was found and finished: " + std::to_string(removed_) +
                    " files taken off";
    } else if (kind_ == "uninstall") {
      out.summary = what +
                    " was found: what it had set aside is back; run it again "
                    "to finish";
    } else {
      out.summary = what + " was found and undone: " + std::to_string(removed_) +
                    " files and folders removed, " + std::to_string(put_back_) +
                    " files put back, " + std::to_string(values_) +
                    " registry values set back, " + std::to_string(keys_) +
                    " keys removed";
    }
    if (!here) {
      out.summary += "; its product folder " + ShownName(folder_) +
                     " is not the one it wrote into, and its files there are left";
    }
    return out;
  }

 private:
  void Undone(const std::string& what) { platform_.log.Line("undone: " + what); }

  // The files in |folder| of which the run kept a copy under its token that
  // no line of their own names: an earlier install's own files, which the
  // journal names by their folder alone. A file with a line of its own
  // (one that held someone else's bytes) is settled by that line.
  std::vector<std::string> OwnKeptIn(const std::string& folder) {
    const bool folds_case = platform_.files.FoldsCase();
    if (!named_) {
      named_.emplace();
      for (const JournalLine& line : lines_) {
        const auto& f = line.fields;
        if (f[0] == "name" && f.size() == 4)
          named_->insert(FileNameKey(f[3], folds_case));
      }
    }
    std::vector<std::string> found = RunKeptIn(platform_.files, folder_, folder, token_);
    std::erase_if(found, [&](const std::string& path) {
      return named_->count(FileNameKey(path, folds_case)) > 0;
    });
    return found;
  }

  Platform& platform_;
  const std::vector<JournalLine>& lines_;
  std::size_t whole_;  // the journal's length through its last whole line
  std::string kind_, id_, folder_, product_id_, token_;
  std::set<std::string> folders_;
  std::optional<std::set<std::string>> named_;  // name keys with a line of their own
  std::size_t removed_ = 0, put_back_ = 0, values_ = 0, keys_ = 0;
  std::string failure_;
};

}  // namespace

UnfinishedRun SettleUnfinishedRun(Platform& platform, bool act) {
  UnfinishedRun out;
  std::string text, err;
  if (!platform.records.LoadJournal(&text, &err)) {
    if (!err.empty()) {
      out.found = true;
      out.failure = "the journal cannot be read (" + err + ")";
      out.summary = "an unfinished run's journal cannot be read (" + err + ")";
    }
    return out;
  }
  std::vector<JournalLine> lines;
  if (!RunJournal::Parse(text, &lines, &err)) {
    out.found = true;
    // A journal whose start never reached the disk whole was left before
    // its run changed anything.
    const bool started = text.find('\n') != std::string::npos &&
                         text.find('\n', text.find('\n') + 1) != std::string::npos;
    if (!started) {
      if (act) platform.records.EndJournal(&err);
      out.summary = "an unfinished run that had changed nothing was found";
      return out;
    }
    out.failure = err;
    out.summary = "an unfinished run's journal is damaged (" + err + "); it is left";
    return out;
  }
  return Settling(platform, lines, text.rfind('\n') + 1).Settle(act);
}
