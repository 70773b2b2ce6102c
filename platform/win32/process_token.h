// What this process's access token says of it: the one place the Windows
// layer opens the token.
#ifndef PLATFORM_WIN32_PROCESS_TOKEN_H_
#define PLATFORM_WIN32_PROCESS_TOKEN_H_

#include <string>

// Whether the process runs with administrator rights; false when the token
// cannot be read.
bool Elevated();

// The owner that the token gives what this process creates, as text; empty
// when the token cannot be read.
std::string TokenOwnerText();

#endif  // PLATFORM_WIN32_PROCESS_TOKEN_H_
