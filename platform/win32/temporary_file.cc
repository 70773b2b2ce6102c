#include "platform/win32/temporary_file.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/scratch_names.h"
#include "platform/win32/folder_handle.h"
#include "platform/win32/win32_text.h"

namespace {

// Atomic, so two threads that ask at once get different numbers; the first name carries 1.
std::atomic<unsigned> temp_counter{0};

// Renames the open |file| to the full path |to|, as RenameOver does.
bool RenameToPath(HANDLE file, const std::wstring& to, bool* replaced,
                  const std::wstring& keep) {
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  // The name runs on past the end of the struct, so the size counts from where it starts: C:\a has
  // 4 characters, which gives 8 bytes and 2 more for the closing null. FileNameLength leaves that
  // null out.
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes +
                                    sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, to.c_str(), name_bytes + sizeof(wchar_t));
  const auto rename = [&](bool replace) {
    info->ReplaceIfExists = replace;
    return SetFileInformationByHandle(file, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())) != FALSE;
  };
  // A new name costs no more than a replacing rename; only a taken one
  // costs a second request.
  if (!replaced && keep.empty()) return rename(/*replace=*/true);
  bool taken = false;
  if (!replaced) replaced = &taken;
  *replaced = false;
  if (rename(/*replace=*/false)) return true;
  // Any other error is final. From here on |replaced| stays true, even if the second rename fails.
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  *replaced = true;
  if (!keep.empty()) {
    // Swaps the last part of the path: C:\p\a.txt with a.old as |keep| gives C:\p\a.old.
    const std::wstring kept = to.substr(0, to.rfind(L'\\') + 1) + keep;
    const DWORD there = GetFileAttributesW(to.c_str());
    // Nothing is linked when the file has gone meanwhile or a folder stands there. A second name
    // that is already taken counts as success and is left as it is.
    if (there != INVALID_FILE_ATTRIBUTES && !(there & FILE_ATTRIBUTE_DIRECTORY) &&
        !CreateHardLinkW(kept.c_str(), to.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  return rename(/*replace=*/true);
}

// Whether the process |id| has ended. A process id is used again once its
// process is gone, so a live process of that id keeps the files: the error
// is on the side of leaving a stale file, never of removing a live one's.
bool ProcessEnded(DWORD id) {
  if (id == GetCurrentProcessId()) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace

const std::string& RunToken() {
  static const std::string token = NewRunToken(GetCurrentProcessId());
  return token;
}

std::wstring TemporaryName() {
  return Widen(ScratchPrefix(RunToken())) + std::to_wstring(++temp_counter) + L".part";
}

HANDLE CreateTemporary(const std::wstring& path, HANDLE folder, DWORD attributes,
                       DWORD access, DWORD flags) {
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
    if (folder) {
      file = CreateNewFileIn(folder, TemporaryName(), attributes, access);
    } else {
      // CREATE_NEW never opens what is there, link or not.
      file = CreateFileW(
          (path + L"\\" + TemporaryName()).c_str(), access, 0, nullptr, CREATE_NEW,
          attributes | flags | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
          nullptr);
    }
    // Only a taken name is worth another try, which draws the next number; after 8 taken names the
    // last error stands.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return file;
}

bool RenameOver(HANDLE file, HANDLE folder, const std::wstring& to, bool* replaced,
                const std::wstring& keep) {
  if (!folder) return RenameToPath(file, to, replaced, keep);
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0: the whole of |to| is then the
  // name.
  const std::wstring_view name = std::wstring_view(to).substr(to.rfind(L'\\') + 1);
  if (keep.empty()) return RenameInto(file, folder, name, replaced);
  // What stands there is given its second name first, in the folder held
  // open: then the rename takes its place in one step.
  bool taken = false;
  if (!replaced) replaced = &taken;
  if (RenameInto(file, folder, name, replaced, /*replace_if_taken=*/false)) return true;
  if (!*replaced) return false;
  // A file that went away since the first try leaves nothing to keep, so the rename goes on.
  if (!LinkInFolder(folder, name, keep) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return false;
  return RenameInto(file, folder, name, nullptr);
}

void Discard(HANDLE file) {
  FILE_DISPOSITION_INFO dispose = {TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
}

void SweepStaleTemporaries(const std::wstring& folder) {
  const std::wstring prefix = L".module-setup-";
  WIN32_FIND_DATAW entry;
  HANDLE find =
      FindFirstFileExW((folder + L"\\" + prefix + L"*.part").c_str(), FindExInfoBasic,
                       &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> stale;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The writer's process id follows the prefix (see NewRunToken).
    const std::wstring_view name = entry.cFileName;
    DWORD id = 0;
    std::size_t i = prefix.size();
    for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9' && id < 0x10000000;
         ++i) {
      id = id * 10 + static_cast<DWORD>(name[i] - L'0');
    }
    if (i > prefix.size() && i < name.size() && name[i] == L'-' && ProcessEnded(id)) {
      stale.emplace_back(name);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  for (const std::wstring& name : stale) DeleteFileW((folder + L"\\" + name).c_str());
}
