#include "install/clear_the_way.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "install/record_keeping.h"
#include "manifest/delivery_path.h"
#include "manifest/install_paths.h"
#include "platform/copy_failure_text.h"
#include "platform/scratch_names.h"
#include "record/kept_files.h"

namespace {

// The scratch name, in the folder |in|, under which the run with |token|
// keeps the file |path| it moved out of the way.
std::string AsideName(std::string_view in, std::string_view path,
                      std::string_view token) {
  const std::string name = KeptName(token, path);
  return in.empty() ? name : std::string(in) + "\\" + name;
}

class Clearing {
 public:
  Clearing(InstallState& state, Platform& platform, RunJournal& journal,
           const OthersHold& others)
      : state_(state), platform_(platform), journal_(journal), others_(others) {}

  // Whether |f| still holds what the earlier install wrote, and is no one
  // else's: not there before it, not kept for anyone, not another delivery's.
  bool Own(const RecordedFile& f) {
    if (f.found || Held(f.path)) return false;
    if (StandsThere(platform_.files, state_.ProductFolder,
                    KeptPath(f.path, state_.Record.id)))
      return false;
    FileFacts facts;
    std::string err;
    return platform_.files.Inspect(Full(f.path), f.size, &facts, &err) &&
           facts.kind == FileKind::kFile && facts.size == f.size &&
           facts.sha256 == f.sha256 &&
           (state_.earlier.record.owner.empty() ||
            facts.owner == state_.earlier.record.owner) &&
           !facts.loose;
  }

  // Moves |f| to |aside| (below the product folder), journaled first.
  bool Move(const RecordedFile& f, const std::string& aside) {
    std::string err;
    journal_.MovedAside(f.path, aside);
    // Not moved unless written ahead: an undo could not bring it back.
    if (!journal_.failure().empty()) return false;
    if (!platform_.files.RenameFile(Full(f.path), Full(aside), &err)) {
      platform_.log.Line("file \"" + ShownName(f.path) +
                         "\": not moved out of the way (" + err + ")");
      return false;
    }
    state_.ClearedFiles.emplace_back(f.path, aside);
    return true;
  }

  // The earlier edition's file |f| where this one ships a folder.
  bool FileBecomesFolder(const RecordedFile& f) {
    if (!Own(f)) return false;
    const std::size_t cut = f.path.rfind('\\');
    const std::string in = cut == std::string::npos ? "" : f.path.substr(0, cut);
    if (!Move(f, AsideName(in, f.path, platform_.files.ScratchToken()))) return false;
    platform_.log.Line("file \"" + ShownName(f.path) +
                       "\": taken off, this edition ships a folder there");
    return true;
  }

  // The earlier edition's folder |folder| where this one ships a file: it
  // goes only when everything in it is the earlier install's own.
  bool FolderBecomesFile(const std::string& folder) {
    if (Held(folder)) return false;
    const bool folds_case = platform_.files.FoldsCase();
    const std::string inside = FileNameKey(folder + "\\", folds_case);
    std::vector<const RecordedFile*> files;
    for (const RecordedFile& f : state_.earlier.record.files) {
      if (FileNameKey(f.path, folds_case).starts_with(inside)) files.push_back(&f);
    }
    std::vector<std::string> folders{folder};
    for (const std::string& f : state_.earlier.record.folders) {
      if (FileNameKey(f, folds_case).starts_with(inside)) folders.push_back(f);
    }
    for (const auto* f : files) {
      if (!Own(*f)) return false;
    }
    const std::size_t cut = folder.rfind('\\');
    const std::string in = cut == std::string::npos ? "" : folder.substr(0, cut);
    std::vector<std::pair<const RecordedFile*, std::string>> moved;
    std::vector<std::string> gone;
    // Anything there that the record does not name is someone else's: the
    // folder holding it is then not empty, and what was moved goes back.
    const auto back = [&](const std::string& why) {
      std::string err;
      for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        platform_.files.CreateFolder(Full(*it), &err);
      // A file that cannot go back stays moved: it is taken off with the
      // run, as the earlier edition's own file it was checked to be.
      std::vector<std::pair<std::string, std::string>> still_moved;
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const auto cleared = state_.ClearedFiles.back();
        state_.ClearedFiles.pop_back();
        if (!platform_.files.RenameFile(Full(it->second), Full(it->first->path), &err))
          still_moved.push_back(cleared);
      }
      state_.ClearedFiles.insert(state_.ClearedFiles.end(), still_moved.begin(),
                                 still_moved.end());
      platform_.log.Line("folder \"" + ShownName(folder) + "\": kept (" + why + ")");
      return false;
    };
    for (const auto* f : files) {
      const std::string aside = AsideName(in, f->path, platform_.files.ScratchToken());
      if (!Move(*f, aside)) return back("a file in it could not be moved");
      moved.emplace_back(f, aside);
    }
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) {
                return std::count(a.begin(), a.end(), '\\') >
                       std::count(b.begin(), b.end(), '\\');
              });
    for (const std::string& f : folders) {
      std::string err;
      journal_.FolderGone(f);
      if (!journal_.failure().empty()) return back(JournalNotKeptUpText());
      if (!platform_.files.RemoveFolder(Full(f), &err)) return back(err);
      gone.push_back(f);
    }
    platform_.log.Line("folder \"" + ShownName(folder) +
                       "\": taken off, this edition ships a file there");
    return true;
  }

 private:
  // Whether another installed delivery holds |path| here, as a file or a
  // folder.
  bool Held(const std::string& path) const {
    const std::string key = FileNameKey(path, platform_.files.FoldsCase());
    return others_.files.count(key) > 0 || others_.folders.count(key) > 0;
  }
  std::string Full(std::string_view path) const {
    return InProductFolder(state_.ProductFolder, path);
  }

  InstallState& state_;
  Platform& platform_;
  RunJournal& journal_;
  const OthersHold& others_;
};

}  // namespace

struct WayClearer::Parts {
  std::unique_ptr<Clearing> clearing;
  std::map<std::string, const RecordedFile*> files;  // name keys of the earlier files
};

WayClearer::WayClearer(InstallState& state, Platform& platform, RunJournal& journal,
                       OthersRead& others)
    : state_(state), platform_(platform), journal_(journal), others_(others) {}

WayClearer::~WayClearer() = default;

bool WayClearer::Clear(const std::string& path, bool folder) {
  if (!journal_.started() || !journal_.failure().empty() || !state_.earlier.found ||
      !state_.earlier.here) {
    return false;
  }
  const bool folds_case = platform_.files.FoldsCase();
  if (!parts_) {
    // Once, at the first name in the way: the earlier files are looked up
    // by name only when an edition changes a name's kind.
    parts_ = std::make_unique<Parts>();
    const OthersHold& others = others_.Hold();
    if (!others.unreadable.empty()) {
      platform_.log.Line(
          "nothing of the earlier edition is moved out of this one's way: " +
          others.unreadable + " cannot be read and may hold it");
      return false;
    }
    for (const RecordedFile& f : state_.earlier.record.files)
      parts_->files.emplace(FileNameKey(f.path, folds_case), &f);
    parts_->clearing = std::make_unique<Clearing>(state_, platform_, journal_, others);
  }
  if (!parts_->clearing) return false;
  const std::string key = FileNameKey(path, folds_case);
  if (folder) {
    const auto it = parts_->files.find(key);
    return it != parts_->files.end() && parts_->clearing->FileBecomesFolder(*it->second);
  }
  for (const std::string& f : state_.earlier.record.folders) {
    if (FileNameKey(f, folds_case) == key) return parts_->clearing->FolderBecomesFile(f);
  }
  return false;
}
