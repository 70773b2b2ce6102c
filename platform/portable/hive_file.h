// Storing a hive in a file that several runs may share.
#ifndef PLATFORM_PORTABLE_HIVE_FILE_H_
#define PLATFORM_PORTABLE_HIVE_FILE_H_

#include <functional>
#include <string>

#include "platform/portable/hive.h"

// Reads the hive file at |path| into the empty |hive|; a missing file is an
// empty hive. Returns false, with |err| set, when the file cannot be read or
// is not a hive.
bool LoadHiveFile(const std::string& path, Hive* hive, std::string* err);

// Under an exclusive lock on "<path>.lock": reads the file as it is now, lets
// |apply| change it, and replaces the file atomically (temporary file, flush
// to disk, rename). |hive| then holds what was written. Returns false, with
// |err| set, when the file cannot be read or written; the file is then as it
// was.
bool UpdateHiveFile(const std::string& path, const std::function<void(Hive&)>& apply,
                    Hive* hive, std::string* err);

#endif  // PLATFORM_PORTABLE_HIVE_FILE_H_
