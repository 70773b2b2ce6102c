#include "registry/product.h"

#include <cstdint>
#include <span>
#include <vector>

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

long SetStringValue(Registry& registry, RegHandle key, std::string_view name,
                    const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
  return registry.SetValue(key, name, kRegSz, std::span(bytes, text.size() + 1));
}

namespace {

// The product value |name|, or empty text with |why| (may be null) saying
// why there is none, in the order the look goes.
std::string ReadProductValue(Platform& platform, std::string_view name,
                             bool test_executable, std::string* why) {
  const auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return std::string();
  };
  const std::string key_name = "HKEY_LOCAL_MACHINE\\" + std::string(ProductRegistryPath);
  ScopedRegKey key(platform.registry);
  if (platform.registry.OpenKey(kHkeyLocalMachine, ProductRegistryPath, 0, kKeyRead,
                                key.receive()) != kRegOk) {
    return fail("the registry has no key " + key_name);
  }
  std::string text;
  if (!QueryStringValue(platform.registry, key.get(), name, &text)) {
    // Only now asked: which of the two it is.
    std::uint32_t type = kRegNone, size = 0;
    const bool there =
        platform.registry.QueryValue(key.get(), name, &type, nullptr, &size) == kRegOk;
    return fail("the value \"" + std::string(name) + "\" of " + key_name +
                (there ? " is no plain string (REG_SZ)" : " is missing"));
  }
  if (test_executable && text.empty()) {
    return fail("the value \"" + std::string(name) + "\" of " + key_name + " is empty");
  }
  if (test_executable &&
      !platform.files.FileExists(text + "\\" + std::string(kProductExecutable))) {
    return fail("the folder \"" + text + "\" that \"" + std::string(name) +
                "\" names holds no " + std::string(kProductExecutable));
  }
  return text;
}

}  // namespace

std::string GetProductFolder(Platform& platform, std::string* why) {
  return ReadProductValue(platform, "path", /*test_executable=*/true, why);
}

std::string GetProductVersion(Platform& platform) {
  return ReadProductValue(platform, "version", /*test_executable=*/false, nullptr);
}

bool IsVersionSupported(Platform& platform, const std::string& required) {
  const std::string installed = GetProductVersion(platform);
  if (installed.empty()) return false;
  return CompareVersions(required, installed) <= 0;
}
