#include "platform/portable/disk_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "platform/copy_failure_text.h"
#include "platform/portable/atomic_file.h"
#include "platform/portable/bounded_path.h"
#include "platform/portable/file_stamps.h"
#include "platform/portable/media_kind.h"
#include "platform/portable/system_error.h"

namespace {

// Files that are likely in place, looked at in one hand-over to a copying
// thread.
constexpr std::size_t kStampedBatch = 64;

using SharedFd = std::shared_ptr<const ScopedFd>;

}  // namespace

struct DiskWalk::Folder : HeldFolder {
  // Held by the copies queued from here as long as they need them.
  SharedFd from, to;
  std::string from_path, to_path;
  std::vector<unsigned char> types;  // each entry's type, as listed
  // Stamps are used, and made, only where both folders' file system keeps
  // change times that can be trusted.
  bool stamping = false;
  ScopedFd resolved;  // the entry Resolve opened, until it is used
  // Files an earlier install stamped, held back until Flush.
  struct Stamped {
    std::string name;
    KnownContent known;
  };
  std::vector<Stamped> batch;
  // The path of the batch's files below the copy's target, up to their
  // names: each file's is joined on the copying thread, not on the walk's,
  // which every copy waits on.
  std::string batch_below;
};

std::unique_ptr<DiskWalk::Folder> DiskWalk::Hold(ScopedFd from,
                                                 const std::string& from_path,
                                                 ScopedFd to, const std::string& to_path,
                                                 bool made, std::string* err) {
  struct stat st;
  if (::fstat(from.get(), &st) != 0) {
    *err = SystemError("cannot read", from_path, errno);
    return nullptr;
  }
  auto folder = std::make_unique<Folder>();
  // A folder is itself by its device and inode, whatever the links to it.
  const std::uint64_t key[] = {static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino)};
  folder->id.assign(reinterpret_cast<const char*>(key), sizeof key);
  folder->target_made = made;
  folder->from = std::make_shared<const ScopedFd>(std::move(from));
  folder->to = std::make_shared<const ScopedFd>(std::move(to));
  folder->from_path = from_path;
  folder->to_path = to_path;
  return folder;
}

RootSource DiskWalk::SetRoot(const std::string& from, const std::string& to,
                             TargetOpener open_target, std::string* err,
                             CopyFailure* failure) {
  root_.from_path = from;
  root_.to_path = to;
  root_.open_target = std::move(open_target);
  root_.from =
      OpenSourceAt(AT_FDCWD, from, from, read_root_, &root_.is_folder, err, failure);
  if (!root_.from.valid()) return RootSource::kUnopened;
  return root_.is_folder ? RootSource::kFolder : RootSource::kFile;
}

bool DiskWalk::OnOpticalDisc() const {
  return root_.from.valid() && MediaKind(root_.from.get()) == "optical disc";
}

bool DiskWalk::PlanRootFile(std::uint64_t* size, bool* replaced, std::string* err,
                            CopyFailure* failure) {
  const ScopedFd dir(::open(FolderOf(root_.to_path).c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return PlanOpenFile(root_.from.get(), root_.from_path, dir.valid() ? dir.get() : -1,
                      root_.to_path, size, replaced, err, failure);
}

std::unique_ptr<HeldFolder> DiskWalk::OpenRoot(bool* made, std::string* err) {
  *made = false;
  const std::string& target = root_.to_path;
  if (!root_.is_folder) {
    *err = root_.from_path + " is not a folder";
    return nullptr;
  }
  ScopedFd out;
  if (mode_ == FolderWalk::Mode::kPlan) {
    // A plan only looks: a target folder that is not there would be made.
    out =
        ScopedFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.valid() && errno != ENOENT) {
      *err = SystemError("cannot create folder", target, errno);
      return nullptr;
    }
    *made = !out.valid();
  } else {
    const ScopedFd parent = root_.open_target(FolderOf(target), err);
    if (!parent.valid()) return nullptr;
    bool created = false;
    out = MakeFolderAt(parent.get(), NameOf(target), target, err, &created);
    if (!out.valid()) return nullptr;
    *made = created;
  }
  return Hold(std::move(root_.from), root_.from_path, std::move(out), target, *made, err);
}

bool DiskWalk::List(HeldFolder& held, std::string* err) {
  Folder& folder = static_cast<Folder&>(held);
  const int from = folder.from->get();
  DIR* dir = ::fdopendir(::openat(from, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir == nullptr) {
    *err = SystemError("cannot read folder", folder.from_path, errno);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const unsigned char type = entry->d_type;
    const ListedKind kind = type == DT_DIR                         ? ListedKind::kFolder
                            : type == DT_REG                       ? ListedKind::kFile
                            : type == DT_LNK || type == DT_UNKNOWN ? ListedKind::kLink
                                                                   : ListedKind::kSpecial;
    folder.entries.push_back({std::string(name), {}, kind});
    folder.types.push_back(type);
  }
  ::closedir(dir);
  folder.stamping = mode_ == FolderWalk::Mode::kCopy && reports_.listening() &&
                    KeepsChangeTimes(from) && KeepsChangeTimes(folder.to->get());
  return true;
}

void DiskWalk::LookInTarget(HeldFolder& held, std::vector<TargetLook>* looks) {
  Folder& folder = static_cast<Folder&>(held);
  const int from = folder.from->get(), to = folder.to->get();
  // Names already in the target, from one listing of it: a folder the walk
  // made holds none.
  std::map<std::string, unsigned char, std::less<>> there;
  if (!folder.target_made && to >= 0) {
    if (DIR* dir = ::fdopendir(::openat(to, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
      while (const dirent* entry = ::readdir(dir)) {
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN &&
            ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        there.emplace(entry->d_name, type);
      }
      ::closedir(dir);
    }
  }
  looks->clear();
  looks->reserve(folder.entries.size());
  for (std::size_t i = 0; i < folder.entries.size(); ++i) {
    const std::string& name = folder.entries[i].name;
    const unsigned char type = folder.types[i];
    // A link is copied as what it leads to; a listing that gives no type
    // (some file systems) is looked up.
    bool is_folder = type == DT_DIR;
    struct stat st;
    if ((type == DT_LNK || type == DT_UNKNOWN) &&
        ::fstatat(from, name.c_str(), &st, 0) == 0)
      is_folder = S_ISDIR(st.st_mode);
    const auto it = there.find(name);
    looks->push_back(
        {is_folder, it != there.end(), it != there.end() && it->second == DT_DIR});
  }
}

bool DiskWalk::Resolve(HeldFolder& held, std::size_t index, bool* is_folder,
                       std::string* err, CopyFailure* failure) {
  Folder& folder = static_cast<Folder&>(held);
  const std::string& name = folder.entries[index].name;
  *failure = CopyFailure::kOther;
  folder.resolved = OpenSourceAt(folder.from->get(), name, folder.from_path + "/" + name,
                                 read_root_, is_folder, err, failure);
  return folder.resolved.valid();
}

std::unique_ptr<HeldFolder> DiskWalk::Enter(HeldFolder& held, std::size_t index,
                                            Reached reached, bool* made,
                                            std::string* err) {
  Folder& parent = static_cast<Folder&>(held);
  const std::string& name = parent.entries[index].name;
  const std::string source = parent.from_path + "/" + name;
  const std::string target = parent.to_path + "/" + name;
  // A folder that the listing names is opened without following a link
  // (one swapped in since then fails); a link was opened as resolved.
  ScopedFd opened =
      reached == Reached::kLink
          ? std::move(parent.resolved)
          : ScopedFd(::openat(parent.from->get(), name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) {
    *err = SystemError("cannot read folder", source, errno);
    return nullptr;
  }
  ScopedFd out;
  if (mode_ == FolderWalk::Mode::kCopy) {
    out = MakeFolderAt(parent.to->get(), name, target, err, made);
    if (!out.valid()) return nullptr;
  } else if (parent.to->valid()) {
    // As the copy would make it: a folder that is not there is made; a
    // link or anything else in its place fails the copy.
    out = ScopedFd(::openat(parent.to->get(), name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.valid() && errno != ENOENT) {
      *err = SystemError("cannot create folder", target, errno);
      return nullptr;
    }
    *made = !out.valid();
  } else {
    *made = true;
  }
  return Hold(std::move(opened), source, std::move(out), target, *made, err);
}

bool DiskWalk::PlanOpenFile(int in, const std::string& from, int dir,
                            const std::string& to, std::uint64_t* size, bool* replaced,
                            std::string* err, CopyFailure* failure) {
  *failure = CopyFailure::kOther;
  // What the copy itself would refuse: anything but a regular file.
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *failure = CopyFailure::kSpecialFile;
    *err = CopyFailureText(*failure, from);
    return false;
  }
  struct stat there;
  *replaced =
      dir >= 0 && ::fstatat(dir, NameOf(to).c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  // A rename never replaces a folder with a file.
  if (*replaced && S_ISDIR(there.st_mode)) {
    *err = SystemError("cannot replace", to, EISDIR);
    return false;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool DiskWalk::PlanFile(HeldFolder& held, std::size_t index, bool resolve,
                        std::uint64_t* size, bool* replaced, std::string* err,
                        CopyFailure* failure) {
  Folder& folder = static_cast<Folder&>(held);
  const std::string& name = folder.entries[index].name;
  const std::string source = folder.from_path + "/" + name;
  const ScopedFd opened =
      resolve ? std::move(folder.resolved)
              : ScopedFd(::openat(folder.from->get(), name.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!opened.valid()) {
    *failure = CopyFailure::kOther;
    *err = SystemError("cannot open", source, errno);
    return false;
  }
  return PlanOpenFile(opened.get(), source, folder.to->valid() ? folder.to->get() : -1,
                      folder.to_path + "/" + name, size, replaced, err, failure);
}

void DiskWalk::CopyFile(HeldFolder& held, std::size_t index, bool resolve,
                        const std::string& relative, CopyPool& pool) {
  Folder& folder = static_cast<Folder&>(held);
  const std::string& name = folder.entries[index].name;
  KnownContent known;
  // A link to a file is known by the name it is copied under.
  const bool is_known = reports_.Known(relative, &known);
  // Files an earlier install stamped are most likely in place, and each is
  // then only looked at: they go to the copying threads in batches, one
  // hand-over for many.
  if (!resolve && is_known && folder.stamping && !known.stamps.empty()) {
    if (folder.batch.empty())
      folder.batch_below.assign(relative, 0, relative.size() - name.size());
    folder.batch.push_back({name, std::move(known)});
    if (folder.batch.size() == kStampedBatch) Flush(folder, pool);
    return;
  }
  // Any other file is queued after the batch before it, so that failures
  // keep the listing's order.
  Flush(folder, pool);
  // The names move into the copy: one is queued per file.
  pool.Add([copier = &copier_, from = folder.from, to = folder.to,
            in = std::make_shared<const ScopedFd>(resolve ? std::move(folder.resolved)
                                                          : ScopedFd()),
            name, source = folder.from_path + "/" + name,
            target = folder.to_path + "/" + name, relative, known = std::move(known),
            is_known, stamping = folder.stamping,
            to_made = folder.target_made](std::string* err) {
    return copier->Copy(in->valid() ? in->get() : -1, from->get(), name, source,
                        to->get(), target, relative, stamping,
                        is_known ? &known : nullptr, err, to_made);
  });
}

void DiskWalk::Flush(HeldFolder& held, CopyPool& pool) {
  Folder& folder = static_cast<Folder&>(held);
  if (folder.batch.empty()) return;
  pool.Add([copier = &copier_, reports = &reports_, from = folder.from, to = folder.to,
            from_path = folder.from_path, to_path = folder.to_path,
            below = folder.batch_below,
            batch = std::move(folder.batch)](std::string* err) mutable {
    std::string relative;
    const auto relative_of = [&](const Folder::Stamped& file) -> const std::string& {
      relative.assign(below).append(file.name);
      return relative;
    };
    // All are looked at first, and those in place told of under one taking
    // of the observer's lock, which the copying threads share.
    std::vector<Folder::Stamped*> changed;
    std::vector<Folder::Stamped*> in_place;
    for (Folder::Stamped& file : batch) {
      (LooksAsStamped(-1, from->get(), file.name, to->get(), file.name, file.known.stamps)
           ? in_place
           : changed)
          .push_back(&file);
    }
    if (!in_place.empty()) {
      reports->TellTogether([&](CopyObserver& observer) {
        for (const Folder::Stamped* file : in_place) {
          observer.FileCopied(relative_of(*file), file->known.size, file->known.sha256,
                              CopyOutcome::kUnchanged, file->known.stamps);
        }
      });
    }
    bool copied = true;
    for (Folder::Stamped* file : changed) {
      file->known.stamps.clear();  // looked at already
      std::string failed;
      if (!copier->Copy(-1, from->get(), file->name, from_path + "/" + file->name,
                        to->get(), to_path + "/" + file->name, relative_of(*file),
                        /*stamping=*/true, &file->known, &failed) &&
          copied) {
        *err = std::move(failed);
        copied = false;
      }
    }
    return copied;
  });
  folder.batch.clear();
}

std::string DiskWalk::SourceShown(const HeldFolder& held, std::size_t index) {
  const Folder& folder = static_cast<const Folder&>(held);
  if (index == std::string::npos) return folder.from_path;
  return folder.from_path + "/" + folder.entries[index].name;
}

std::string DiskWalk::TargetShown(const HeldFolder& held) {
  return static_cast<const Folder&>(held).to_path;
}
