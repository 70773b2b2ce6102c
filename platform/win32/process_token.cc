#include "platform/win32/process_token.h"

#include <vector>

#include "platform/win32/file_owner.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/windows_api.h"

namespace {

// This process's token, open for queries; invalid when it cannot be opened.
ScopedHandle OwnToken() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return ScopedHandle();
  return ScopedHandle(raw);
}

}  // namespace

bool Elevated() {
  const ScopedHandle token = OwnToken();
  if (!token.valid()) return false;
  // Of a fixed size: asked once, without asking its size first.
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation,
                             &size) &&
         elevation.TokenIsElevated != 0;
}

std::string TokenOwnerText() {
  const ScopedHandle token = OwnToken();
  if (!token.valid()) return {};
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenOwner, buffer.data(), size, &size))
    return {};
  return SidText(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner);
}
