#include "platform/win32/temporary_file.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win32/folder_handle.h"

namespace {

std::atomic<unsigned> temp_counter{0};

// Renames the open |file| to the full path |to|, as RenameOver does.
bool RenameToPath(HANDLE file, const std::wstring& to, bool* replaced) {
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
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
  if (!replaced) return rename(/*replace=*/true);
  *replaced = false;
  if (rename(/*replace=*/false)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  *replaced = true;
  return rename(/*replace=*/true);
}

}  // namespace

std::wstring TemporaryName() {
  return L".module-setup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++temp_counter) + L".part";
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
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return file;
}

bool RenameOver(HANDLE file, HANDLE folder, const std::wstring& to, bool* replaced) {
  if (!folder) return RenameToPath(file, to, replaced);
  return RenameInto(file, folder, std::wstring_view(to).substr(to.rfind(L'\\') + 1),
                    replaced);
}

void Discard(HANDLE file) {
  FILE_DISPOSITION_INFO dispose = {TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
}
