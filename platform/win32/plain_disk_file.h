// The check that an open file is a plain file on disk, before it is read or
// written: the one way the Windows layer tells one.
#ifndef PLATFORM_WIN32_PLAIN_DISK_FILE_H_
#define PLATFORM_WIN32_PLAIN_DISK_FILE_H_

#include "platform/win32/windows_api.h"

// Whether the open |file|, opened as itself (FILE_FLAG_OPEN_REPARSE_POINT),
// is a plain file on disk: no link, folder, pipe or device.
inline bool IsPlainDiskFile(HANDLE file) {
  // A device or pipe could block a read forever or answer with anything. Only
  // the attributes are asked for: the fuller query also wants the volume's
  // serial number, which costs a trip to the file system of its own.
  FILE_BASIC_INFO info;
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) &&
         !(info.FileAttributes &
           (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

#endif  // PLATFORM_WIN32_PLAIN_DISK_FILE_H_
