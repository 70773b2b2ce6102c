// Who owns a file: the owner SID that Windows records for it, as text
// ("S-1-5-32-544"), the form the install record keeps.
#ifndef PLATFORM_WIN32_FILE_OWNER_H_
#define PLATFORM_WIN32_FILE_OWNER_H_

#include <string>

#include "platform/win32/windows_api.h"

// |sid| as text; empty when it cannot be converted.
std::string SidText(PSID sid);

// The owner recorded for the open |file|, as text; empty, with |code| set,
// when it cannot be read.
std::string OwnerOf(HANDLE file, DWORD* code);

// The owner that a new file in |folder| is given, as text; empty when no
// file can be made there or its owner cannot be read. The file is gone once
// this returns.
std::string NewFileOwner(const std::wstring& folder);

#endif  // PLATFORM_WIN32_FILE_OWNER_H_
