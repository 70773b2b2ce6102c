// Who owns a file: the owner SID that Windows records for it, as text
// ("S-1-5-32-544"), the form the install record keeps.
#ifndef PLATFORM_WIN32_FILE_OWNER_H_
#define PLATFORM_WIN32_FILE_OWNER_H_

#include <string>
#include <string_view>

#include "platform/win32/windows_api.h"

// |sid| as text; empty when it cannot be converted.
std::string SidText(PSID sid);

// The owner recorded for the open |file|, as text; empty, with |code| set,
// when it cannot be read.
std::string OwnerOf(HANDLE file, DWORD* code);

// As OwnerOf, from the same one query, and in |open_to_all| whether the
// file's access list lets every account write to it as nothing the install
// made does: no list at all, or an entry of its own (not one inherited from
// its folder, as the install's files get theirs) that grants writing to
// Everyone, Authenticated Users or Users; |who| then names them.
std::string OwnerAndAccessOf(HANDLE file, bool* open_to_all, std::string* who,
                             DWORD* code);

// Whether only administrators, SYSTEM and TrustedInstaller (and the account
// |also| names as text, when not empty) can change the open |file| (opened
// with READ_CONTROL), its attributes, its times or its access, or delete or
// rename it, or, for a folder, add or remove what is in it: one of them owns
// it (an owner may always rewrite the access list), and no entry of the
// access list that applies to it lets any other account do any of that.
bool OnlyAdministratorsMayChange(HANDLE file, std::string_view also = {});

// As OnlyAdministratorsMayChange, of the owner and access list in
// |descriptor|.
bool OnlyAdministratorsIn(PSECURITY_DESCRIPTOR descriptor, std::string_view also = {});

// The owner that a new file in |folder| is given, as text; empty when no
// file can be made there or its owner cannot be read. The file is gone once
// this returns.
std::string NewFileOwner(const std::wstring& folder);

#endif  // PLATFORM_WIN32_FILE_OWNER_H_
