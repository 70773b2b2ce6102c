/*
 * Condenses how a source file and its installed copy looked into a short text stamp, and checks
 * whether a chain of folders is closed to other accounts. A look comes either from a folder
 * listing entry or from an open handle, and both fill the same four fields so that their stamps
 * can be compared. The access question goes through a probe that the caller passes in.
 */
#include "platform/win32/file_stamps.h"

#include <winternl.h>

#include "platform/sha256.h"
#include "platform/win32/file_owner.h"
#include "platform/win32/path_guard.h"
#include "platform/win32/scoped_handle.h"

namespace {

class SystemAccessProbe : public AccessProbe {
 public:
  bool OnlyAdministrators(HANDLE file) override {
    return OnlyAdministratorsMayChange(file);
  }
};

// Hashes four 8-byte values, 32 bytes a look, so no separator is needed. Changing their order or
// width changes every stamp.
void AddLook(const FileLook& look, Sha256* hash) {
  const std::uint64_t parts[] = {look.id, look.size,
                                 static_cast<std::uint64_t>(look.written),
                                 static_cast<std::uint64_t>(look.changed)};
  hash->Update(parts, sizeof parts);
}

}  // namespace

FileLook LookOf(const FILE_ID_BOTH_DIR_INFO& entry) {
  return {static_cast<std::uint64_t>(entry.FileId.QuadPart),
          static_cast<std::uint64_t>(entry.EndOfFile.QuadPart),
          entry.LastWriteTime.QuadPart, entry.ChangeTime.QuadPart};
}

bool LookOfOpen(HANDLE file, FileLook* look) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  FILE_INTERNAL_INFORMATION internal;
  IO_STATUS_BLOCK io;
  // The id comes from the native query; |look| is written only once all three queries succeed.
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      !NT_SUCCESS(NtQueryInformationFile(file, &io, &internal, sizeof internal,
                                         FileInternalInformation))) {
    return false;
  }
  *look = {static_cast<std::uint64_t>(internal.IndexNumber.QuadPart),
           static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
           basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart};
  return true;
}

std::string StampsOf(const FileLook& source, const FileLook& target) {
  if (source.id == 0 || target.id == 0 || source.changed == 0 || target.changed == 0)
    return {};
  Sha256 hash;
  AddLook(source, &hash);
  AddLook(target, &hash);
  // Fifteen hex digits of 4 bits each give the 60 bits.
  return hash.HexDigest().substr(0, 15);
}

AccessProbe& SystemAccess() {
  static SystemAccessProbe probe;
  return probe;
}

bool ChainOnlyAdministrators(AccessProbe& probe, const std::wstring& root,
                             const std::wstring& folder) {
  std::wstring top = root;
  while (top.size() > 3 && top.back() == L'\\') top.pop_back();
  if (!LiesBelow(top, folder, /*or_equal=*/true)) return false;
  std::wstring path = top;
  for (std::size_t at = top.size();;) {
    // Opened as itself, a link on the way is judged by its own access list, not its target's.
    const ScopedHandle open(CreateFileW(
        path.c_str(), READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!open.valid() || !probe.OnlyAdministrators(open.get())) return false;
    while (at < folder.size() && folder[at] == L'\\') ++at;
    if (at >= folder.size()) return true;
    const std::size_t next = folder.find(L'\\', at);
    at = next == std::wstring::npos ? folder.size() : next;
    // For C:\App and C:\App\Bin\x this checks C:\App, C:\App\Bin, then C:\App\Bin\x.
    path = folder.substr(0, at);
  }
}
