#pragma once

// Shared by every header of the toolkit stand-in: the export macro of its DLL.
// Building the stand-in defines INVENTOR_STANDIN_BUILDING; everyone else imports.
#if defined(_WIN32)
#if defined(INVENTOR_STANDIN_BUILDING)
#define INVENTOR_API __declspec(dllexport)
#else
#define INVENTOR_API __declspec(dllimport)
#endif
#else
#define INVENTOR_API __attribute__((visibility("default")))
#endif

#include <cstddef>
#include <cstdint>
