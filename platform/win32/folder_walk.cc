#include "platform/win32/folder_walk.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/scratch_names.h"
#include "platform/win32/file_copy.h"
#include "platform/win32/file_stamps.h"
#include "platform/win32/folder_handle.h"
#include "platform/win32/folder_listing.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_text.h"
#include "platform/windows_names.h"

namespace {

// Folders nested deeper than this are taken for a link loop.
constexpr int kMaxDepth = 128;

// |name| as WindowsNameProblem reads it: a character beyond ASCII is a
// letter like any other there, whatever the code page would make of it.
std::string RuleName(const std::wstring& name) {
  std::string text;
  text.reserve(name.size());
  for (const wchar_t c : name) text += c < 0x80 ? static_cast<char>(c) : 'x';
  return text;
}

// A folder being filled and the folder it is filled from, held open
// together until the last copy between them is done.
struct HeldFolders {
  ScopedHandle target, source;
};

}  // namespace

FolderWalk::FolderWalk(Mode mode, PathGuard& guard, PathProbe& probe, FileCopier& copier,
                       CopyReports& reports, WindowPump& pump,
                       std::map<std::wstring, unsigned>& copies_of, AccessProbe& access)
    : mode_(mode),
      guard_(guard),
      probe_(probe),
      copier_(copier),
      reports_(reports),
      pump_(pump),
      copies_of_(copies_of),
      access_(access) {}

void FolderWalk::Run(const std::wstring& from, const std::wstring& to, CopyPool& pool,
                     bool only_administrators) {
  std::vector<std::wstring> enclosing;
  Walk(from, to, "", 0, Reached::kRoot, nullptr, pool, enclosing, only_administrators);
}

void FolderWalk::Fail(CopyPool& pool, const std::string& relative, std::string err,
                      CopyFailure kind) {
  if (mode_ == Mode::kPlan)
    return reports_.PlanFailed(pool, relative, std::move(err), kind);
  pool.Fail(std::move(err));
}

void FolderWalk::Walk(const std::wstring& from, const std::wstring& to,
                      const std::string& relative, int depth, Reached reached,
                      HANDLE parent, CopyPool& pool, std::vector<std::wstring>& enclosing,
                      bool only_administrators) {
  if (depth > kMaxDepth)
    return Fail(pool, relative, "folders nested too deep below " + ShownPath(from));
  std::string err;
  auto held = std::make_shared<HeldFolders>();
  bool target_made = false;  // nothing stood in the target folder
  if (mode_ == Mode::kPlan) {
    // A plan only looks: a target folder that is not there would be made;
    // a file or a link in its place fails the copy, as below.
    const DWORD there = GetFileAttributesW(to.c_str());
    if (there == INVALID_FILE_ATTRIBUTES) {
      reports_.FolderCreated(relative);
    } else if (!(there & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return Fail(pool, relative, FailureText("cannot create folder", to));
    } else if (!guard_.MayEnter(to, there, &err)) {
      return Fail(pool, relative, err);
    }
  } else if (parent) {
    // Made, or opened when it is there, by its name in the folder above,
    // which is held open: what was looked at there is where this lands.
    bool made = false;
    held->target =
        ScopedHandle(MakeFolderToFill(parent, to.substr(to.rfind(L'\\') + 1), &made));
    if (!held->target.valid())
      return Fail(pool, relative, FailureText("cannot create folder", to));
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(held->target.get(), FileBasicInfo, &info,
                                      sizeof info)) {
      return Fail(pool, relative, FailureText("cannot open folder", to));
    }
    if (made) reports_.FolderCreated(relative);
    target_made = made;
    if (!guard_.MayEnter(to, info.FileAttributes, &err)) return Fail(pool, relative, err);
    // Asked only where a file in it may be left unread.
    only_administrators = only_administrators && !made && reports_.listening() && [&] {
      const ScopedHandle access(OpenToReadAccess(parent, to.substr(to.rfind(L'\\') + 1)));
      return access.valid() && access_.OnlyAdministrators(access.get());
    }();
  } else {
    if (CreateDirectoryW(to.c_str(), nullptr)) {
      reports_.FolderCreated(relative);
      target_made = true;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return Fail(pool, relative, FailureText("cannot create folder", to));
    }
    const DWORD target = GetFileAttributesW(to.c_str());
    if (target == INVALID_FILE_ATTRIBUTES || !(target & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return Fail(pool, relative, FailureText("cannot create folder", to));
    }
    // Each folder is looked at once, as it is created or entered; the files
    // written into it need no look of their own.
    if (!guard_.MayEnter(to, target, &err)) return Fail(pool, relative, err);
    // Held open until its last file is in: what the look above saw stays
    // where the copies go.
    held->target = ScopedHandle(OpenFolderToFill(to));
    if (!held->target.valid())
      return Fail(pool, relative, FailureText("cannot open folder", to));
    only_administrators = only_administrators && !target_made;
  }
  // The source folder is held as long, sharing no deletion: neither it nor
  // (on NTFS) a folder above it can then be moved away or replaced by a
  // link, so each name below it leads where the walk looked. One listed as a
  // plain folder is opened as itself and must still be one; the copy's own
  // folder, and a link checked above, are followed, and where they lead must
  // lie inside the delivery. Below a link, names are taken from where it led, so that
  // the link is not looked up again.
  held->source = ScopedHandle(
      CreateFileW(from.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS |
                      (reached == Reached::kListed ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                  nullptr));
  if (!held->source.valid())
    return Fail(pool, relative, FailureText("cannot read folder", from));
  std::wstring walked = from;
  if (reached == Reached::kListed) {
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(held->source.get(), FileBasicInfo, &info,
                                      sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return Fail(pool, relative, ShownPath(from) + " is not a folder");
    }
  } else {
    if (!guard_.MayRead(held->source.get(), from, /*resolve=*/true, &err)) {
      return Fail(pool, relative, err);
    }
    if (reached == Reached::kLink) {
      walked = probe_.FinalPath(held->source.get());
      if (walked.empty())
        return Fail(pool, relative, FailureText("cannot read folder", from));
    }
  }
  // A link back to a folder the walk is inside of is not followed: the copy
  // would never end (its folder stays, empty). A folder a link leads to
  // elsewhere is copied under each of its names. Folders are told apart by
  // their final paths: the copy's own folder's asked once, a listed
  // folder's its parent's and its name, a link's asked above.
  std::wstring identity;
  if (reached == Reached::kRoot) {
    identity = probe_.FinalPath(held->source.get());
  } else if (reached == Reached::kLink) {
    identity = walked;
  } else if (!enclosing.empty() && !enclosing.back().empty()) {
    identity = enclosing.back() + from.substr(from.rfind(L'\\'));
  }
  const auto same = [&identity](const std::wstring& other) {
    return !identity.empty() && identity.size() == other.size() &&
           CompareStringOrdinal(identity.c_str(), static_cast<int>(identity.size()),
                                other.c_str(), static_cast<int>(other.size()),
                                TRUE) == CSTR_EQUAL;
  };
  if (std::any_of(enclosing.begin(), enclosing.end(), same)) {
    reports_.LinkBackNotFollowed(relative);
    return;
  }
  // Counted over the whole run, so that listing a folder again cannot start
  // the count afresh.
  if (!identity.empty()) {
    std::wstring key = identity;
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    if (++copies_of_[key] > kMaxCopiesOfAFolder) {
      return Fail(pool, relative, LinkFanOutText(ShownPath(from)),
                  CopyFailure::kLinkFanOut);
    }
  }
  enclosing.push_back(identity);
  struct Leave {
    std::vector<std::wstring>& enclosing;
    ~Leave() { enclosing.pop_back(); }
  } leave{enclosing};
  // The jobs hold the target folder, and with it the source folder.
  const std::shared_ptr<ScopedHandle> folder(held, &held->target);
  // The whole listing first: a journal hears of every name the copy is
  // about to write here before the first is written.
  struct Listed {
    std::wstring name;
    DWORD attributes;
    LARGE_INTEGER created, accessed, written;
    FileLook look;
  };
  std::vector<Listed> entries;
  FolderListing listing(held->source.get());
  while (const FILE_ID_BOTH_DIR_INFO* entry = listing.Next()) {
    const std::wstring name(FolderListing::NameOf(*entry));
    if (name == L"." || name == L"..") continue;
    entries.push_back({name, entry->FileAttributes, entry->CreationTime,
                       entry->LastAccessTime, entry->LastWriteTime, LookOf(*entry)});
  }
  // Names already in the target, from one listing of the folder held
  // open: one the walk made holds none. Case does not tell names apart.
  // A plain file's look goes with it, for its stamps.
  const auto fold = [](std::wstring n) {
    CharUpperBuffW(n.data(), static_cast<DWORD>(n.size()));
    return n;
  };
  struct There {
    bool folder;
    std::optional<FileLook> look;
  };
  std::map<std::wstring, There> there;  // by folded name
  if (mode_ == Mode::kCopy && reports_.listening()) {
    if (!target_made) {
      FolderListing existing(held->target.get());
      while (const FILE_ID_BOTH_DIR_INFO* e = existing.Next()) {
        const DWORD kind = e->FileAttributes;
        there.emplace(
            fold(std::wstring(FolderListing::NameOf(*e))),
            There{(kind & FILE_ATTRIBUTE_DIRECTORY) != 0,
                  (kind & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
                      ? std::nullopt
                      : std::optional<FileLook>(LookOf(*e))});
      }
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const Listed& e : entries) names.push_back(Narrow(e.name));
    std::vector<PlannedEntry> planned;
    planned.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto it = there.find(fold(entries[i].name));
      planned.push_back({names[i],
                         (entries[i].attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         it != there.end(), it != there.end() && it->second.folder});
    }
    if (!reports_.WillWrite(relative, planned)) {
      return Fail(pool, relative,
                  "nothing in " + ShownPath(to) +
                      " was written: the run's "
                      "journal cannot be kept up");
    }
  }
  for (const Listed& listed_entry : entries) {
    pump_.WhenDue();  // the copies may keep up with the walk, so it never waits
    const std::wstring& name = listed_entry.name;
    const Listed* entry = &listed_entry;
    const std::wstring source = walked + L"\\" + name;
    const std::wstring dest = to + L"\\" + name;
    const std::string below =
        relative.empty() ? Narrow(name) : relative + "\\" + Narrow(name);
    // A name Windows itself cannot give a file (made through a "\\?\"
    // path) is left out, as the portable program leaves it out.
    if (const std::string why = CopiedNameProblem(RuleName(name)); !why.empty()) {
      Fail(pool, below, ShownPath(source) + ": " + why, CopyFailure::kName);
      continue;
    }
    // Entries that are no link lie inside the folder being walked, which
    // lies inside the delivery; only links need to be resolved.
    const bool link = entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (link && !guard_.MayList(source, &err)) {
        Fail(pool, below, err);
        continue;
      }
      Walk(source, dest, below, depth + 1, link ? Reached::kLink : Reached::kListed,
           held->target.get(), pool, enclosing, only_administrators);
    } else if (mode_ == Mode::kPlan) {
      copier_.Plan(source, dest, /*resolve=*/link, below, pool);
    } else if (link) {
      // The listing describes the link, not the file it leads to.
      pool.Add([copier = &copier_, source, dest, below, folder](std::string* err) {
        return copier->Copy(source, nullptr, dest, /*resolve=*/true, below, nullptr,
                            folder->get(), err);
      });
    } else {
      ListedFile listed;
      listed.source_basic.CreationTime = entry->created;
      listed.source_basic.LastAccessTime = entry->accessed;
      listed.source_basic.LastWriteTime = entry->written;
      listed.source_basic.FileAttributes = entry->attributes;
      listed.source = entry->look;
      listed.folders_only_administrators = only_administrators;
      if (const auto it = there.find(fold(name)); it != there.end())
        listed.target = it->second.look;
      // Opened by its name in the source folder held open, as listed.
      pool.Add([copier = &copier_, source, dest, below, listed, held](std::string* err) {
        return copier->Copy(source, held->source.get(), dest, /*resolve=*/false, below,
                            &listed, held->target.get(), err);
      });
    }
  }
  if (listing.failed()) Fail(pool, relative, FailureText("cannot read folder", from));
}
