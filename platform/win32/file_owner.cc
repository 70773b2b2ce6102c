#include "platform/win32/file_owner.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/temporary_file.h"
#include "platform/win32/win32_text.h"

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
  std::string shown = Narrow(text);
  LocalFree(text);
  return shown;
}

// The owner recorded for the open |file|, as text; empty, with |code| set,
// when it cannot be read.
std::string OwnerOf(HANDLE file, DWORD* code) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  *code = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                          nullptr, nullptr, nullptr, &descriptor);
  std::string text;
  if (*code == ERROR_SUCCESS) {
    text = SidText(owner);
    if (text.empty()) *code = GetLastError();
  }
  LocalFree(descriptor);
  return text;
}

std::string OwnerAndAccessOf(HANDLE file, bool* open_to_all, std::string* who,
                             DWORD* code) {
  *open_to_all = false;
  who->clear();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  *code = GetSecurityInfo(file, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &dacl, nullptr, &descriptor);
  std::string text;
  if (*code == ERROR_SUCCESS) {
    text = SidText(owner);
    if (text.empty()) *code = GetLastError();
  }
  if (!text.empty() && dacl == nullptr) {
    *open_to_all = true;
    *who = "no access list: every account may do anything";
  }
  constexpr ACCESS_MASK kWrites = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC |
                                  WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  const struct {
    WELL_KNOWN_SID_TYPE type;
    const char* name;
  } kEveryone[] = {{WinWorldSid, "Everyone"},
                   {WinAuthenticatedUserSid, "Authenticated Users"},
                   {WinBuiltinUsersSid, "Users"}};
  for (DWORD i = 0; !text.empty() && dacl && i < dacl->AceCount && !*open_to_all; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (header->AceFlags & (INHERITED_ACE | INHERIT_ONLY_ACE))) {
      continue;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (!(allowed->Mask & kWrites)) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (const auto& everyone : kEveryone) {
      BYTE buffer[SECURITY_MAX_SID_SIZE];
      DWORD size = sizeof buffer;
      if (CreateWellKnownSid(everyone.type, nullptr, buffer, &size) &&
          EqualSid(sid, buffer)) {
        *open_to_all = true;
        *who = std::string(everyone.name) + " may write to it";
        break;
      }
    }
  }
  LocalFree(descriptor);
  return text;
}

namespace {

// The service that owns Windows' own files, which no user can act as.
constexpr char kTrustedInstaller[] =
    "S-1-5-80-956008885-3418522649-1831038044-1975481067-2085752136";

bool IsAdministration(PSID sid, std::string_view also) {
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
      IsWellKnownSid(sid, WinLocalSystemSid)) {
    return true;
  }
  const std::string text = SidText(sid);
  return !text.empty() && (text == kTrustedInstaller || (!also.empty() && text == also));
}

}  // namespace

bool OnlyAdministratorsMayChange(HANDLE file, std::string_view also) {
  // Asked once into room that holds the usual access list (GetSecurityInfo
  // asks twice, first for the size): a reinstall asks it of every file.
  constexpr SECURITY_INFORMATION kAsked =
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  std::vector<std::uint64_t> room(128);  // aligned as the descriptor must be
  DWORD needed = 0;
  while (!GetKernelObjectSecurity(file, kAsked, room.data(),
                                  static_cast<DWORD>(room.size() * sizeof room[0]),
                                  &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        needed <= room.size() * sizeof room[0])
      return false;
    room.resize(needed / sizeof room[0] + 1);
  }
  return OnlyAdministratorsIn(room.data(), also);
}

bool OnlyAdministratorsIn(PSECURITY_DESCRIPTOR descriptor, std::string_view also) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return false;
  }
  if (!present) dacl = nullptr;
  // Every right that changes a file's bytes, names, times or attributes, or
  // who may: for a folder the same bits add files and folders to it and
  // delete what it holds. GENERIC_ bits stand for such rights too.
  constexpr ACCESS_MASK kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                   FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                   WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL |
                                   MAXIMUM_ALLOWED;
  // No access list at all lets everyone do anything.
  bool only = owner && dacl && IsAdministration(owner, also);
  for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) {
      only = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An entry only for what is made inside does not apply here; a denial
    // takes nothing away from this rule.
    if ((header->AceFlags & INHERIT_ONLY_ACE) ||
        header->AceType == ACCESS_DENIED_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) {
      continue;
    }
    // Every entry kind keeps its mask right after its header.
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (!(allowed->Mask & kChanges)) continue;
    // Any other kind that grants a change (an object or conditional entry)
    // is not read further: it is taken to grant it to anyone.
    only = header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
           IsAdministration(const_cast<DWORD*>(&allowed->SidStart), also);
  }
  return only;
}

// The owner that a new file in |folder| is given, as text; empty when no
// file can be made there or its owner cannot be read. The file is gone once
// this returns.
std::string NewFileOwner(const std::wstring& folder) {
  if (folder.empty()) return {};
  const std::wstring path =
      folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder;
  // Made for the question alone, and gone as soon as it is closed.
  const ScopedHandle probe(CreateTemporary(path, nullptr, FILE_ATTRIBUTE_TEMPORARY,
                                           READ_CONTROL | DELETE,
                                           FILE_FLAG_DELETE_ON_CLOSE));
  DWORD code = 0;
  return probe.valid() ? OwnerOf(probe.get(), &code) : std::string();
}
