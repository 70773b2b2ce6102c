// module-setup.exe: the installer as a Windows program. The delivery folder is
// the folder that holds it; its switches choose how the run shows itself.
#include "platform/win32/windows_api.h"
//
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "app/win32/win32_host.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window.h"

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

// Asks Windows not to follow, for this process, a junction or symbolic link
// that someone other than an administrator made. Windows before 10 (version
// 2004) has no such policy, and Wine accepts it without effect: the
// program's own checks must hold without it.
void TrustOnlyAdministratorsLinks() {
  // The policy's number and record, which older SDK headers lack.
  constexpr int kProcessRedirectionTrustPolicy = 16;
  struct RedirectionTrustPolicy {
    DWORD flags;  // bit 0: EnforceRedirectionTrust
  } policy = {1};
  using SetPolicyFunction = BOOL(WINAPI*)(int, PVOID, SIZE_T);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return;
  auto set_policy = reinterpret_cast<SetPolicyFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetProcessMitigationPolicy")));
  if (set_policy) set_policy(kProcessRedirectionTrustPolicy, &policy, sizeof policy);
}

// The program's arguments, without its own name, as the code page's text.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Security: an installer is often started from a download folder, where a
  // planted DLL could wait. Before anything else, every later DLL load is
  // limited to the system folder; the program imports only DLLs that Windows
  // already takes from there.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Security: the program runs elevated but writes into folders that others
  // may be able to change, and reads a delivery that anyone could have put
  // together. It follows no reparse point below the product folder and reads
  // nothing that resolves outside the delivery (Win32FileSystem's bounds, set
  // by the core). Those checks look before they open, so a link planted
  // between the look and the open would still be followed; Windows closes
  // that gap for links made without administrator rights when the process
  // asks it to, which it does here, before any file is opened. Where the
  // policy is missing, the checks stand alone.
  TrustOnlyAdministratorsLinks();
  LoadCommonControls();

  Win32Window window(instance);
  Win32Host host(window);
  return RunProgram(host, Arguments());
}
