#include "platform/win32/win32_registry.h"

#include <string>

#include "platform/win32/windows_api.h"

namespace {

HKEY ToHkey(RegHandle handle) {
  // HKEY_LOCAL_MACHINE is sign-extended on 64-bit Windows: map it by name.
  if (handle == kHkeyLocalMachine) return HKEY_LOCAL_MACHINE;
  return reinterpret_cast<HKEY>(handle);
}

RegHandle FromHkey(HKEY key) { return reinterpret_cast<RegHandle>(key); }

// The calls take C strings: a NUL byte ends the text there.
std::string CString(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

}  // namespace

long Win32Registry::OpenKey(RegHandle root, std::string_view subkey,
                            std::uint32_t options, std::uint32_t sam, RegHandle* out) {
  pump_.WhenDue();
  HKEY key = nullptr;
  const LONG r = RegOpenKeyExA(ToHkey(root), CString(subkey).c_str(), options,
                               sam | KEY_WOW64_32KEY, &key);
  *out = r == ERROR_SUCCESS ? FromHkey(key) : kNoKey;
  return r;
}

long Win32Registry::QueryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                               std::uint8_t* data, std::uint32_t* size) {
  pump_.WhenDue();
  DWORD t = type ? *type : 0;
  DWORD s = size ? *size : 0;
  const LONG r = RegQueryValueExA(ToHkey(key), CString(name).c_str(), nullptr, &t, data,
                                  size ? &s : nullptr);
  if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
    if (type) *type = t;
    if (size) *size = s;
  }
  return r;
}

long Win32Registry::CreateKey(RegHandle root, std::string_view subkey,
                              std::string_view key_class, std::uint32_t options,
                              std::uint32_t sam, const RegSecurityAttributes* security,
                              RegHandle* out, std::uint32_t* disposition) {
  pump_.WhenDue();
  SECURITY_ATTRIBUTES attributes = {};
  if (security) {
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = const_cast<void*>(security->security_descriptor);
    attributes.bInheritHandle = security->inherit_handle;
  }
  std::string class_text = CString(key_class);
  HKEY key = nullptr;
  DWORD d = 0;
  // Made from the root given: a course's key is made before the key below
  // it, so the parent is always there, and Windows makes a key whose parent
  // exists in one kernel call whichever handle its path starts from. A kept
  // handle to the product key would save that call nothing.
  const LONG r = RegCreateKeyExA(ToHkey(root), CString(subkey).c_str(), 0,
                                 class_text.data(), options, sam | KEY_WOW64_32KEY,
                                 security ? &attributes : nullptr, &key, &d);
  if (r == ERROR_SUCCESS) {
    *out = FromHkey(key);
    if (disposition) *disposition = d;
  }
  return r;
}

long Win32Registry::SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                             std::span<const std::uint8_t> data) {
  pump_.WhenDue();
  return RegSetValueExA(ToHkey(key), CString(name).c_str(), 0, type, data.data(),
                        static_cast<DWORD>(data.size()));
}

long Win32Registry::DeleteValue(RegHandle key, std::string_view name) {
  pump_.WhenDue();
  return RegDeleteValueA(ToHkey(key), CString(name).c_str());
}

long Win32Registry::DeleteKey(RegHandle root, std::string_view subkey) {
  pump_.WhenDue();
  return RegDeleteKeyExA(ToHkey(root), CString(subkey).c_str(), KEY_WOW64_32KEY, 0);
}

long Win32Registry::QueryKeyInfo(RegHandle key, std::uint32_t* subkeys,
                                 std::uint32_t* values) {
  pump_.WhenDue();
  DWORD keys = 0, vals = 0;
  const LONG r = RegQueryInfoKeyA(ToHkey(key), nullptr, nullptr, nullptr, &keys, nullptr,
                                  nullptr, &vals, nullptr, nullptr, nullptr, nullptr);
  if (r == ERROR_SUCCESS) {
    if (subkeys) *subkeys = keys;
    if (values) *values = vals;
  }
  return r;
}

long Win32Registry::CloseKey(RegHandle key) {
  pump_.WhenDue();
  if (key == kNoKey) return ERROR_INVALID_HANDLE;
  return RegCloseKey(ToHkey(key));
}

bool Win32Registry::Refresh(std::string*) { return true; }

bool Win32Registry::Flush(std::string*) { return true; }
