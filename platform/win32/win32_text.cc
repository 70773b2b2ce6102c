#include "platform/win32/win32_text.h"

#include "platform/win32/windows_api.h"
//
#include <vector>

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      n);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                      narrow.data(), n, nullptr, nullptr);
  return narrow;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Joins |parts| below |root|, dropping "." and letting ".." take away the
// part before it (never the root).
std::wstring Resolve(std::wstring root, std::wstring_view rest) {
  std::vector<std::wstring_view> parts;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring_view part = rest.substr(0, end);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) root += L'\\';
    root += parts[i];
  }
  return root;
}

}  // namespace

std::wstring WinPath(std::string_view path) {
  const std::wstring wide = Widen(path);
  // Absolute paths go to the file system as "\\?\" paths: names keep their
  // trailing blanks and dots exactly as the manifest gives them (Win32 would
  // trim them), and paths may be longer than MAX_PATH.
  if (wide.size() >= 3 && wide[1] == L':' && IsSeparator(wide[2])) {
    return Resolve(L"\\\\?\\" + wide.substr(0, 2) + L"\\",
                   std::wstring_view(wide).substr(3));
  }
  if (wide.size() >= 3 && IsSeparator(wide[0]) && IsSeparator(wide[1]) &&
      wide[2] != L'?') {
    return Resolve(L"\\\\?\\UNC\\", std::wstring_view(wide).substr(2));
  }
  std::wstring out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    if (c == L'/') c = L'\\';
    if (c == L'\\' && !out.empty() && out.back() == L'\\') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == L'\\' && out[out.size() - 2] != L':')
    out.pop_back();
  return out;
}

std::wstring FullPath(std::wstring_view path) {
  const std::wstring given(path);
  const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return given;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return given;
  full.resize(n);
  return full;
}

std::string ShownPath(std::wstring_view path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + Narrow(path.substr(8));
  if (path.starts_with(L"\\\\?\\")) return Narrow(path.substr(4));
  return Narrow(path);
}

std::wstring QuotedArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;  // the run just before the current character
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      // Backslashes mean themselves unless a quote follows them.
      if (c == L'"') quoted.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    quoted += c;
  }
  // The closing quote must not be read as escaped.
  quoted.append(backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

std::string ErrorText(unsigned long code) {
  char* buffer = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n ? std::string(buffer, n) : "error " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // The code too: an administrator reading a log from another machine, in
  // another language, looks it up by number.
  if (n) text += " (error " + std::to_string(code) + ")";
  return text;
}

std::wstring SystemFolded(std::wstring_view name) {
  std::wstring upper(name.size(), L'\0');
  if (!name.empty()) {
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                  static_cast<int>(name.size()), upper.data(),
                  static_cast<int>(upper.size()), nullptr, nullptr, 0);
  }
  return upper;
}
