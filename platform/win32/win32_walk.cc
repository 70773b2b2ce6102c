#include "platform/win32/win32_walk.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/file_copy.h"
#include "platform/win32/file_stamps.h"
#include "platform/win32/folder_handle.h"
#include "platform/win32/folder_listing.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_text.h"

namespace {

// |name| as the name rules read it, when that is not its ANSI form: a
// character beyond ASCII is a letter like any other there, whatever the code
// page would make of it. Empty for a name all in ASCII.
std::string RuleName(std::wstring_view name) {
  bool ascii = true;
  for (const wchar_t c : name) ascii = ascii && c < 0x80;
  if (ascii) return {};
  std::string text;
  text.reserve(name.size());
  for (const wchar_t c : name) text += c < 0x80 ? static_cast<char>(c) : 'x';
  return text;
}

// The walk's id of the folder at the final path |path| (or of a part of
// one): its folded UTF-16 units as bytes, so that no name is lost to the
// code page.
std::string IdOf(std::wstring_view path) {
  const std::wstring folded = SystemFolded(path);
  return std::string(reinterpret_cast<const char*>(folded.data()),
                     folded.size() * sizeof(wchar_t));
}

// A folder being filled and the folder it is filled from, held open
// together until the last copy between them is done.
struct HeldFolders {
  ScopedHandle target, source;
};

}  // namespace

struct Win32Walk::Folder : HeldFolder {
  std::wstring from;    // the source as reached
  std::wstring walked;  // where the names below it are taken from
  std::wstring to;
  // The jobs hold the target folder, and with it the source folder.
  std::shared_ptr<HeldFolders> held = std::make_shared<HeldFolders>();
  // Every folder from the product folder down to the target's parent (for
  // the copy's own target, to the target) lets only administrators change it.
  bool only_administrators = false;
  // What the listing showed of each entry, beside |entries|.
  struct Listed {
    std::wstring name;
    DWORD attributes;
    LARGE_INTEGER created, accessed, written;
    FileLook look;
  };
  std::vector<Listed> listed;
  // Names already in the target, by folded name, from one listing of the
  // folder held open; a plain file's look goes with it, for its stamps.
  struct There {
    bool folder;
    std::optional<FileLook> look;
  };
  std::map<std::wstring, There> there;
};

Win32Walk::Win32Walk(FolderWalk::Mode mode, PathGuard& guard, PathProbe& probe,
                     FileCopier& copier, CopyReports& reports, WindowPump& pump,
                     AccessProbe& access)
    : mode_(mode),
      guard_(guard),
      probe_(probe),
      copier_(copier),
      reports_(reports),
      pump_(pump),
      access_(access) {}

Win32Walk::~Win32Walk() = default;

bool Win32Walk::OpenSource(Folder& folder, Reached reached, const std::string& parent_id,
                           std::string* err, CopyFailure* failure) {
  // The source folder is held as long as its target, sharing no deletion:
  // neither it nor (on NTFS) a folder above it can then be moved away or
  // replaced by a link, so each name below it leads where the walk looked.
  // One listed as a plain folder is opened as itself and must still be one;
  // the copy's own folder, and a link checked before, are followed, and
  // where they lead must lie inside the delivery. Below a link, names are
  // taken from where it led, so that the link is not looked up again.
  // The copy's own source opens so even when it is a file, which the handle
  // then tells (SetRoot).
  const std::wstring& from = folder.from;
  folder.held->source = ScopedHandle(
      CreateFileW(from.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS |
                      (reached == Reached::kListed ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                  nullptr));
  if (!folder.held->source.valid()) {
    // The error stays for the caller: the copy's own source tells from it
    // what it is (SetRoot).
    const DWORD code = GetLastError();
    *err = FailureText("cannot read folder", from);
    SetLastError(code);
    return false;
  }
  const HANDLE source = folder.held->source.get();
  folder.walked = from;
  if (reached == Reached::kListed) {
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(source, FileBasicInfo, &info, sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      *err = ShownPath(from) + " is not a folder";
      return false;
    }
  } else {
    if (!guard_.MayRead(source, from, /*resolve=*/true, err, failure)) return false;
    if (reached == Reached::kLink) {
      folder.walked = probe_.FinalPath(source);
      if (folder.walked.empty()) {
        *err = FailureText("cannot read folder", from);
        return false;
      }
    }
  }
  // Folders are told apart by their final paths: a link's asked above, a
  // listed folder's its parent's and its name (the copy's own folder's is
  // asked once it is known to be a folder).
  if (reached == Reached::kLink) {
    folder.id = IdOf(folder.walked);
  } else if (!parent_id.empty()) {
    folder.id = parent_id + IdOf(std::wstring_view(from).substr(from.rfind(L'\\')));
  }
  return true;
}

RootSource Win32Walk::SetRoot(std::wstring from, std::wstring to, std::string* err,
                              CopyFailure* failure) {
  *failure = CopyFailure::kOther;
  root_ = std::make_unique<Folder>();
  root_->from = std::move(from);
  root_->to = std::move(to);
  root_is_folder_ = false;
  const std::wstring& source = root_->from;
  if (!OpenSource(*root_, Reached::kRoot, "", err, failure)) {
    if (root_->held->source.valid()) return RootSource::kUnopened;  // may not be read
    const DWORD code = GetLastError();
    const DWORD named = GetFileAttributesW(source.c_str());
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        named == INVALID_FILE_ATTRIBUTES) {
      // Told as the copy of a file tells a source it cannot open: a name
      // that is there, but leads to nothing, is a dangling link.
      SetLastError(code);
      *err = FailureText("cannot open", source);
      if (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT))
        *failure = CopyFailure::kLinkDangling;
      return RootSource::kUnopened;
    }
    // There, but not to be held as a folder is: a file this account may read
    // and not pass through, say. A plan looks at it as the copy of a file
    // opens it; a folder copy refuses it.
    return (named & FILE_ATTRIBUTE_DIRECTORY) ? RootSource::kUnopened : RootSource::kFile;
  }
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(root_->held->source.get(), FileBasicInfo, &info,
                                    sizeof info)) {
    *err = FailureText("cannot read", root_->from);
    return RootSource::kUnopened;
  }
  root_is_folder_ = (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return root_is_folder_ ? RootSource::kFolder : RootSource::kFile;
}

bool Win32Walk::PlanRootFile(std::uint64_t* size, bool* replaced, std::string* err,
                             CopyFailure* failure) {
  // Looked at again as the copy of a file opens it, with its own rights;
  // the handle that told it a file is let go first.
  root_->held->source = ScopedHandle();
  return copier_.Plan(root_->from, root_->to, /*resolve=*/true, size, replaced, err,
                      failure);
}

std::unique_ptr<HeldFolder> Win32Walk::OpenRoot(bool* made, std::string* err) {
  *made = false;
  if (!root_is_folder_) {
    *err = ShownPath(root_->from) + " is not a folder";
    return nullptr;
  }
  std::unique_ptr<Folder> folder = std::move(root_);
  folder->id = IdOf(probe_.FinalPath(folder->held->source.get()));
  const std::wstring& to = folder->to;
  const bool only_administrators = root_only_administrators_;
  const auto fail = [&](std::string why) -> std::unique_ptr<HeldFolder> {
    *made = folder->target_made;
    *err = std::move(why);
    return nullptr;
  };
  if (mode_ == FolderWalk::Mode::kPlan) {
    // A plan only looks: a target folder that is not there would be made;
    // a file or a link in its place fails the copy.
    const DWORD there = GetFileAttributesW(to.c_str());
    if (there == INVALID_FILE_ATTRIBUTES) {
      folder->target_made = true;
    } else if (!(there & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return fail(FailureText("cannot create folder", to));
    } else if (!guard_.MayEnter(to, there, err)) {
      return fail(std::move(*err));
    }
    *made = folder->target_made;
    return folder;
  }
  if (CreateDirectoryW(to.c_str(), nullptr)) {
    folder->target_made = true;
  } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(FailureText("cannot create folder", to));
  }
  const DWORD target = GetFileAttributesW(to.c_str());
  if (target == INVALID_FILE_ATTRIBUTES || !(target & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return fail(FailureText("cannot create folder", to));
  }
  // Each folder is looked at once, as it is created or entered; the files
  // written into it need no look of their own.
  if (!guard_.MayEnter(to, target, err)) return fail(std::move(*err));
  // Held open until its last file is in: what the look above saw stays
  // where the copies go.
  folder->held->target = ScopedHandle(OpenFolderToFill(to));
  if (!folder->held->target.valid()) return fail(FailureText("cannot open folder", to));
  folder->only_administrators = only_administrators && !folder->target_made;
  *made = folder->target_made;
  return folder;
}

bool Win32Walk::List(HeldFolder& held, std::string* err) {
  Folder& folder = static_cast<Folder&>(held);
  FolderListing listing(folder.held->source.get());
  while (const FILE_ID_BOTH_DIR_INFO* entry = listing.Next()) {
    std::wstring name(FolderListing::NameOf(*entry));
    if (name == L"." || name == L"..") continue;
    const DWORD attributes = entry->FileAttributes;
    // The listing describes a link itself; only a link to a folder shows as
    // a folder.
    const ListedKind kind =
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ListedKind::kLink
        : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? ListedKind::kFolder
                                                    : ListedKind::kFile;
    folder.entries.push_back({Narrow(name), RuleName(name), kind});
    folder.listed.push_back({std::move(name), attributes, entry->CreationTime,
                             entry->LastAccessTime, entry->LastWriteTime,
                             LookOf(*entry)});
  }
  if (!listing.failed()) return true;
  *err = FailureText("cannot read folder", folder.from);
  return false;
}

void Win32Walk::LookInTarget(HeldFolder& held, std::vector<TargetLook>* looks) {
  Folder& folder = static_cast<Folder&>(held);
  // One the walk made holds none.
  if (!folder.target_made) {
    FolderListing existing(folder.held->target.get());
    while (const FILE_ID_BOTH_DIR_INFO* e = existing.Next()) {
      const DWORD kind = e->FileAttributes;
      folder.there.emplace(
          SystemFolded(FolderListing::NameOf(*e)),
          Folder::There{(kind & FILE_ATTRIBUTE_DIRECTORY) != 0,
                        (kind & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
                            ? std::nullopt
                            : std::optional<FileLook>(LookOf(*e))});
    }
  }
  looks->clear();
  looks->reserve(folder.listed.size());
  for (const Folder::Listed& entry : folder.listed) {
    const auto it = folder.there.find(SystemFolded(entry.name));
    looks->push_back({(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                      it != folder.there.end(),
                      it != folder.there.end() && it->second.folder});
  }
}

bool Win32Walk::Resolve(HeldFolder& held, std::size_t index, bool* is_folder,
                        std::string* err, CopyFailure* failure) {
  const Folder& folder = static_cast<const Folder&>(held);
  const Folder::Listed& entry = folder.listed[index];
  *failure = CopyFailure::kOther;
  // A link to a file is resolved by its copy, which opens it; a link to a
  // folder here, before it is entered.
  *is_folder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return !*is_folder || guard_.MayList(folder.walked + L"\\" + entry.name, err, failure);
}

std::unique_ptr<HeldFolder> Win32Walk::Enter(HeldFolder& held, std::size_t index,
                                             Reached reached, bool* made,
                                             std::string* err) {
  Folder& parent = static_cast<Folder&>(held);
  const std::wstring& name = parent.listed[index].name;
  auto folder = std::make_unique<Folder>();
  folder->from = parent.walked + L"\\" + name;
  folder->to = parent.to + L"\\" + name;
  const std::wstring& to = folder->to;
  if (!OpenSource(*folder, reached, parent.id, err)) return nullptr;
  if (mode_ == FolderWalk::Mode::kPlan) {
    const DWORD there = GetFileAttributesW(to.c_str());
    if (there == INVALID_FILE_ATTRIBUTES) {
      *made = folder->target_made = true;
    } else if (!(there & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      *err = FailureText("cannot create folder", to);
      return nullptr;
    } else if (!guard_.MayEnter(to, there, err)) {
      return nullptr;
    }
    return folder;
  }
  // Made, or opened when it is there, by its name in the folder above,
  // which is held open: what was looked at there is where this lands.
  const HANDLE above = parent.held->target.get();
  // Where a file in it may be left unread, the folder's access list is asked
  // for through the handle it is filled through, not by opening it again. A
  // folder that denies this program its access list is no folder only
  // administrators can change: it is filled without the question.
  bool ask_access = parent.only_administrators && reports_.listening();
  folder->held->target =
      ScopedHandle(MakeFolderToFill(above, name, made, ask_access ? READ_CONTROL : 0));
  if (!folder->held->target.valid() && ask_access &&
      GetLastError() == ERROR_ACCESS_DENIED) {
    ask_access = false;
    folder->held->target = ScopedHandle(MakeFolderToFill(above, name, made));
  }
  if (!folder->held->target.valid()) {
    *made = false;
    *err = FailureText("cannot create folder", to);
    return nullptr;
  }
  folder->target_made = *made;
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(folder->held->target.get(), FileBasicInfo, &info,
                                    sizeof info)) {
    *err = FailureText("cannot open folder", to);
    return nullptr;
  }
  if (!guard_.MayEnter(to, info.FileAttributes, err)) return nullptr;
  folder->only_administrators =
      ask_access && !*made && access_.OnlyAdministrators(folder->held->target.get());
  return folder;
}

bool Win32Walk::PlanFile(HeldFolder& held, std::size_t index, bool resolve,
                         std::uint64_t* size, bool* replaced, std::string* err,
                         CopyFailure* failure) {
  const Folder& folder = static_cast<const Folder&>(held);
  const std::wstring& name = folder.listed[index].name;
  return copier_.Plan(folder.walked + L"\\" + name, folder.to + L"\\" + name, resolve,
                      size, replaced, err, failure);
}

void Win32Walk::CopyFile(HeldFolder& held, std::size_t index, bool resolve,
                         const std::string& relative, CopyPool& pool) {
  const Folder& folder = static_cast<const Folder&>(held);
  const Folder::Listed& entry = folder.listed[index];
  std::wstring source = folder.walked + L"\\" + entry.name;
  std::wstring dest = folder.to + L"\\" + entry.name;
  if (resolve) {
    // The listing describes the link, not the file it leads to.
    const std::shared_ptr<ScopedHandle> target(folder.held, &folder.held->target);
    pool.Add([copier = &copier_, source = std::move(source), dest = std::move(dest),
              relative, target](std::string* err) {
      return copier->Copy(source, nullptr, dest, /*resolve=*/true, relative, nullptr,
                          target->get(), err);
    });
    return;
  }
  ListedFile listed;
  listed.source_basic.CreationTime = entry.created;
  listed.source_basic.LastAccessTime = entry.accessed;
  listed.source_basic.LastWriteTime = entry.written;
  listed.source_basic.FileAttributes = entry.attributes;
  listed.source = entry.look;
  listed.folders_only_administrators = folder.only_administrators;
  listed.fresh_target = folder.target_made;
  if (const auto it = folder.there.find(SystemFolded(entry.name));
      it != folder.there.end())
    listed.target = it->second.look;
  // Opened by its name in the source folder held open, as listed.
  pool.Add([copier = &copier_, source = std::move(source), dest = std::move(dest),
            relative, listed, held = folder.held](std::string* err) {
    return copier->Copy(source, held->source.get(), dest, /*resolve=*/false, relative,
                        &listed, held->target.get(), err);
  });
}

std::string Win32Walk::SourceShown(const HeldFolder& held, std::size_t index) {
  const Folder& folder = static_cast<const Folder&>(held);
  if (index == std::string::npos) return ShownPath(folder.from);
  return ShownPath(folder.walked + L"\\" + folder.listed[index].name);
}

std::string Win32Walk::TargetShown(const HeldFolder& held) {
  return ShownPath(static_cast<const Folder&>(held).to);
}
