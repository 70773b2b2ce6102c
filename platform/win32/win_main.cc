// module-setup.exe: the installer as a Windows program. It takes no command
// line: the delivery folder is the folder that holds it.
#include "platform/win32/windows_api.h"
//
#include <commctrl.h>

#include "platform/platform.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_window.h"
#include "startup/main.h"

namespace {

// Loads the common controls (for the animation) from the system folder only.
// comctl32 is not one of the DLLs that Windows always takes from the system
// folder, so it is not imported: a DLL of that name planted beside the
// program must never be loaded.
bool LoadCommonControls() {
  HMODULE comctl32 =
      LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!comctl32) return false;
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitFunction>(
      reinterpret_cast<void*>(GetProcAddress(comctl32, "InitCommonControlsEx")));
  if (!init) return false;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_ANIMATE_CLASS};
  return init(&controls) != FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Security: an installer is often started from a download folder, where a
  // planted DLL could wait. Before anything else, every later DLL load is
  // limited to the system folder; the program imports only DLLs that Windows
  // already takes from there.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  LoadCommonControls();

  Win32FileSystem files;
  Win32Registry registry;
  Win32Window window(instance);
  // A long copy keeps the window painting and answering.
  files.SetPump([&window] { window.Yield(); });
  Platform platform{files, registry, window};
  return static_cast<int>(RunInstaller(platform));
}
