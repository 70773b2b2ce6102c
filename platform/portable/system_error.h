// How the portable layer words a failed system call.
#ifndef PLATFORM_PORTABLE_SYSTEM_ERROR_H_
#define PLATFORM_PORTABLE_SYSTEM_ERROR_H_

#include <cstring>
#include <string>
#include <string_view>

// "|what| |path|: " and the system's text for |error|.
inline std::string SystemError(std::string_view what, const std::string& path,
                               int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

#endif  // PLATFORM_PORTABLE_SYSTEM_ERROR_H_
