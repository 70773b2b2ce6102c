// Keys below the product key are created from a handle to it, kept open
// between courses: they must land where a create from the root puts them,
// in the 32-bit view, also when the product key goes away or is made anew
// between two courses.
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry/product.h"

namespace {

const std::string kProduct(ProductRegistryPath);

void RemoveProductKey() {
  HKEY parent = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendrel", 0,
                    KEY_ALL_ACCESS | KEY_WOW64_32KEY, &parent) == ERROR_SUCCESS) {
    RegDeleteTreeA(parent, "Velmoric 1.0");
    RegCloseKey(parent);
  }
}

void MakeProductKey() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProduct.c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The course's ModuleString as the 32-bit view holds it; "" when missing.
std::string StoredModuleString(const std::string& course) {
  HKEY key = nullptr;
  const std::string path = kProduct + "\\" + course + "\\Modules";
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                    &key) != ERROR_SUCCESS) {
    return "";
  }
  char data[256] = {};
  DWORD size = sizeof data - 1;
  const LONG r = RegQueryValueExA(key, "ModuleString", nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? data : "";
}

// Registers |course| as the copy run does.
long Register(Win32Registry& registry, const std::string& course,
              const std::string& module) {
  const RegSecurityAttributes security;
  RegHandle key = kNoKey;
  std::uint32_t disposition = 0;
  const long r =
      registry.CreateKey(kHkeyLocalMachine, kProduct + "\\" + course + "\\Modules", "", 0,
                         0xF003F, &security, &key, &disposition);
  if (r != ERROR_SUCCESS) return r;
  std::vector<std::uint8_t> data(module.begin(), module.end());
  data.push_back(0);
  registry.SetValue(key, "ModuleString", 1, data);
  registry.CloseKey(key);
  return r;
}

TEST(Win32Registry, CoursesLandBelowTheProductKeyWhateverHappensToIt) {
  const struct {
    const char* what;
    std::function<void()> between;  // runs after the first course
    const char* course;             // the second course
  } cases[] = {
      {"nothing", [] {}, "Course 2"},
      {"a nested name", [] {}, "Outer\\Inner"},
      {"the product key removed", [] { RemoveProductKey(); }, "Course 2"},
      {"the product key made anew",
       [] {
         RemoveProductKey();
         MakeProductKey();
       },
       "Course 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveProductKey();
    MakeProductKey();
    Win32Registry registry;
    ASSERT_EQ(Register(registry, "Course 1", "VM-1"), ERROR_SUCCESS);
    EXPECT_EQ(StoredModuleString("Course 1"), "VM-1");
    c.between();
    ASSERT_EQ(Register(registry, c.course, "VM-2"), ERROR_SUCCESS);
    EXPECT_EQ(StoredModuleString(c.course), "VM-2");
    // Only in the 32-bit view.
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProduct.c_str(), 0,
                            KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    if (key) RegCloseKey(key);
  }
  RemoveProductKey();
}

}  // namespace
