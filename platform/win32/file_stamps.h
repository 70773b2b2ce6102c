// What the Windows layer keeps of a copied file so that a later install can
// leave it in place unread, and the rule that says when it may.
//
// Security: a file in the product folder is left unread when its stamps
// match and nobody but an administrator could have changed it since it was
// stamped without the stamps showing it. Stamps alone would not do: anyone
// who may write a file may also set its times (SetFileInformationByHandle
// with FileBasicInfo), its change time among them. So the file, and every
// folder from the product folder down to it, must also let only
// Administrators, SYSTEM and TrustedInstaller change them: owned by one of
// them, with no entry of the access list that lets another account write,
// delete, rename, set attributes or times, or change the access list or
// owner (OnlyAdministratorsMayChange). Then:
//  - the file's bytes and times can only have been changed by one of them,
//    or by an account one of them let do so; giving that leave changes the
//    file's access list, which moves its change time, and taking it back
//    moves it again, after the other account can no longer set it back: a
//    change time as stamped means the leave was never given, or is still
//    given, and then the access list shows it now;
//  - it cannot have been replaced by another file: that takes deleting or
//    renaming in a folder on the way, which the folders deny, and gives
//    another file id;
//  - holders of the backup and restore privileges write past access lists;
//    Windows gives them to Administrators and Backup Operators alone, whom
//    Windows counts as administrators.
// The source's look is stamped too, so that a changed delivery is copied
// again. Where the volume keeps no access lists, file ids or change times
// (FAT, a CD, some network shares), nothing is stamped and every file is
// read as before.
#ifndef PLATFORM_WIN32_FILE_STAMPS_H_
#define PLATFORM_WIN32_FILE_STAMPS_H_

#include <cstdint>
#include <string>

#include "platform/win32/windows_api.h"

// How a file looked: its id on its volume, its size, and when its content
// and when anything of it (its access list too) last changed.
struct FileLook {
  std::uint64_t id = 0;
  std::uint64_t size = 0;
  std::int64_t written = 0;
  std::int64_t changed = 0;
};

// The look a folder listing shows of |entry|.
FileLook LookOf(const FILE_ID_BOTH_DIR_INFO& entry);

// The look of the open |file|; false when it cannot be asked.
bool LookOfOpen(HANDLE file, FileLook* look);

// The stamps of a source and a target that look so: 60 bits of the SHA-256
// of both looks, as hex. Empty when either lacks an id or a change time,
// which a volume that keeps none gives: such a file is never taken as
// unchanged unread.
std::string StampsOf(const FileLook& source, const FileLook& target);

// The one question the rule asks of the system, so that a test can answer
// it where Wine cannot (Wine gives every file its user as owner, with full
// access).
class AccessProbe {
 public:
  virtual ~AccessProbe() = default;
  // Whether only administrators, SYSTEM and TrustedInstaller can change the
  // open |file| or folder (open with READ_CONTROL); see
  // OnlyAdministratorsMayChange.
  virtual bool OnlyAdministrators(HANDLE file) = 0;
};

// The probe on the system's own access lists.
AccessProbe& SystemAccess();

// Whether |probe| finds that only administrators can change each folder
// from |root| down to |folder| (both paths, |folder| at or below |root|;
// names compared without regard to case). False when |folder| lies
// elsewhere or any of them cannot be opened.
bool ChainOnlyAdministrators(AccessProbe& probe, const std::wstring& root,
                             const std::wstring& folder);

#endif  // PLATFORM_WIN32_FILE_STAMPS_H_
