// <windows.h> without the macros that would rename the ports' members
// (MessageBox, LoadString, CopyFile, Yield). Win32 code includes this first.
#ifndef PLATFORM_WIN32_WINDOWS_API_H_
#define PLATFORM_WIN32_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef MessageBox
#undef LoadString
#undef CopyFile
#undef Yield

#endif  // PLATFORM_WIN32_WINDOWS_API_H_
