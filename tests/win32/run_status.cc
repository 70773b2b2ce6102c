// Runs a program and prints the status it ended with. A Linux parent learns
// only the low 8 bits of a Windows program's status under Wine; a Windows
// parent, as a deployment tool is, reads all 32. Usage: run-status PROGRAM
// [ARG...]; prints "exit status N" and ends with 0, or ends with 127 when
// PROGRAM cannot be started.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 64;
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (i > 1) line += L' ';
    line += arg.find_first_of(L" \t") == std::wstring::npos || arg.empty()
                ? arg
                : L"\"" + arg + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 127;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("exit status %lu\n", static_cast<unsigned long>(status));
  return 0;
}
