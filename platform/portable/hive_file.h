// Storing a hive in a file that several runs may share.
#ifndef PLATFORM_PORTABLE_HIVE_FILE_H_
#define PLATFORM_PORTABLE_HIVE_FILE_H_

#include <functional>
#include <optional>
#include <chrono>
#include <string>

#include "platform/portable/hive.h"

// Reads the hive file at |path| (through links) into the empty |hive|; a
// missing file is an empty hive. |text|, when given, receives the file's
// bytes (none for a missing file). Returns false, with |err| set, when the
// file cannot be read, is not a regular file, passes 4 GiB or is not a
// hive.
bool LoadHiveFile(const std::string& path, Hive* hive, std::string* err,
                  std::optional<std::string>* text = nullptr);

// What to store given the file's bytes as they are now (none for a missing
// file): returns false, with |err| set, to leave the file as it is.
using HiveUpdate = std::function<bool(const std::optional<std::string>& now,
                                      std::string* next, std::string* err)>;

// Under an exclusive lock on "<file>.lock": reads the file as it is now and
// replaces it atomically (temporary file, flush to disk, rename) by the text
// |update| makes, which |written| then holds; a file that holds that text
// already is not written again. When |path| is a link, <file>
// is the file its links lead to, replaced in its own folder, and the links
// stay; a missing |path| is created. Returns false, with |err| set, when the
// file cannot be read or written, a link leads to nothing, the lock file is a
// link, or |update| refuses; the file is then as it was. Another run's hold
// on the lock file is waited for |wait| at most; then it fails too, with
// |busy| (when given) set.
bool UpdateHiveFile(const std::string& path, const HiveUpdate& update,
                    std::string* written, std::string* err,
                    std::chrono::milliseconds wait = std::chrono::minutes(5),
                    bool* busy = nullptr);

#endif  // PLATFORM_PORTABLE_HIVE_FILE_H_
