// Hive files are kept only by the portable layer; a Windows build of the
// tests uses hives in memory alone.
#include "platform/portable/hive_file.h"

bool LoadHiveFile(const std::string& path, Hive*, std::string* err,
                  std::optional<std::string>*) {
  *err = "hive files are not kept on this system: " + path;
  return false;
}

bool UpdateHiveFile(const std::string& path, const HiveUpdate&, std::string*,
                    std::string* err, std::chrono::milliseconds, bool*) {
  *err = "hive files are not kept on this system: " + path;
  return false;
}
