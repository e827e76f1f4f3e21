#pragma once

// One export macro for every public class and static of the library. Building the
// library defines OIVVN_BUILDING; users of the DLL import.
#if defined(_WIN32)
#if defined(OIVVN_BUILDING)
#define OIVVN_API __declspec(dllexport)
#else
#define OIVVN_API __declspec(dllimport)
#endif
#else
#define OIVVN_API __attribute__((visibility("default")))
#endif
