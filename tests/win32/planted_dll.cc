// Stands in for a DLL planted beside the installer: when loaded, it writes
// the file named by PLANTED_DLL_MARK.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t mark[MAX_PATH];
    if (GetEnvironmentVariableW(L"PLANTED_DLL_MARK", mark, MAX_PATH)) {
      HANDLE f = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
  }
  return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI InitCommonControlsEx(const void*) {
  return TRUE;
}
