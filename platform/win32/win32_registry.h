// The registry port on advapi32's code-page (A) calls.
//
// The product is a 32-bit program, so on 64-bit Windows its key lives in the
// registry's 32-bit view: every open and create asks for that view
// (KEY_WOW64_32KEY), and the 32-bit and 64-bit builds see the same key.
#ifndef PLATFORM_WIN32_WIN32_REGISTRY_H_
#define PLATFORM_WIN32_WIN32_REGISTRY_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/win32/window_pump.h"
#include "platform/win32/windows_api.h"

class Win32Registry : public Registry {
 public:
  // To be made on the thread that runs the window. |product_key| is the
  // product's key below HKEY_LOCAL_MACHINE, below which most keys are made.
  explicit Win32Registry(std::string_view product_key) : product_path_(product_key) {}
  Win32Registry(const Win32Registry&) = delete;
  Win32Registry& operator=(const Win32Registry&) = delete;
  ~Win32Registry() override;

  // |pump| runs between calls, at most every 15 ms and only on the window's
  // thread, so that a window keeps answering while thousands of courses are
  // registered.
  void SetPump(std::function<void()> pump) { pump_.Set(std::move(pump)); }

  long OpenKey(RegHandle root, std::string_view subkey, std::uint32_t options,
               std::uint32_t sam, RegHandle* out) override;
  long QueryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                  std::uint8_t* data, std::uint32_t* size) override;
  long CreateKey(RegHandle root, std::string_view subkey, std::string_view key_class,
                 std::uint32_t options, std::uint32_t sam,
                 const RegSecurityAttributes* security, RegHandle* out,
                 std::uint32_t* disposition) override;
  long SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override;
  long DeleteValue(RegHandle key, std::string_view name) override;
  long DeleteKey(RegHandle root, std::string_view subkey) override;
  long QueryKeyInfo(RegHandle key, std::uint32_t* subkeys,
                    std::uint32_t* values) override;
  long CloseKey(RegHandle key) override;
  // The registry is live: what other programs stored is seen already.
  bool Refresh(std::string* err) override;
  // Every write is already in the registry; nothing is pending.
  bool Flush(std::string* err) override;

 private:
  // Creates |below| (a path below the product key) from an open handle to
  // the product key; false when that cannot be done and the caller must go
  // the whole way from the root.
  bool CreateBelowProduct(std::string_view below, const char* key_class,
                          std::uint32_t options, std::uint32_t sam,
                          SECURITY_ATTRIBUTES* security, HKEY* key, DWORD* disposition,
                          long* result);

  WindowPump pump_;
  const std::string product_path_;
  HKEY product_key_ = nullptr;
  // Whether the last create below the product key made its key anew. A
  // course's key and the key below it are then likely new too, and creating
  // them one after the other saves the system's failed try at the whole path.
  bool expect_new_ = false;
};

#endif  // PLATFORM_WIN32_WIN32_REGISTRY_H_
