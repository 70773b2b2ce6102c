#include "registry/product.h"

#include <cstdint>
#include <vector>

#include "install/install_state.h"
#include "registry/version_order.h"

namespace {

// Most values fit this; a longer one is read again with the size it reports.
constexpr std::uint32_t kFirstReadSize = 512;

}  // namespace

bool QueryStringValue(Registry& registry, RegHandle key, std::string_view name,
                      std::string* text) {
  std::vector<std::uint8_t> buffer(kFirstReadSize, ' ');
  std::uint32_t type = kRegNone;
  std::uint32_t size = kFirstReadSize;
  long result = registry.QueryValue(key, name, &type, buffer.data(), &size);
  // The value may grow between two reads; a few rounds settle it.
  for (int round = 0; result == kRegMoreData && round < 4; ++round) {
    buffer.assign(size, ' ');
    result = registry.QueryValue(key, name, &type, buffer.data(), &size);
  }
  if (result != kRegOk || type != kRegSz) return false;
  std::string_view bytes(reinterpret_cast<const char*>(buffer.data()),
                         std::min<std::size_t>(size, buffer.size()));
  *text = std::string(bytes.substr(0, bytes.find('\0')));
  return true;
}

namespace {

std::string ReadProductValue(Platform& platform, std::string_view name,
                             bool test_executable) {
  ScopedRegKey key(platform.registry);
  if (platform.registry.OpenKey(kHkeyLocalMachine, ProductRegistryPath, 0, kKeyRead,
                                key.receive()) != kRegOk) {
    return {};
  }
  std::string text;
  if (!QueryStringValue(platform.registry, key.get(), name, &text)) return {};
  if (test_executable &&
      (text.empty() ||
       !platform.files.FileExists(text + "\\" + std::string(kProductExecutable)))) {
    return {};
  }
  return text;
}

}  // namespace

std::string GetProductFolder(Platform& platform) {
  return ReadProductValue(platform, "path", /*test_executable=*/true);
}

std::string GetProductVersion(Platform& platform) {
  return ReadProductValue(platform, "version", /*test_executable=*/false);
}

bool IsVersionSupported(Platform& platform, const std::string& required) {
  const std::string installed = GetProductVersion(platform);
  if (installed.empty()) return false;
  return CompareVersions(required, installed) <= 0;
}
