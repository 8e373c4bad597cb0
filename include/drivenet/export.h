/// @file
/// Symbol export control for the drivenet shared library.
#pragma once

#if defined(_WIN32)
#if defined(DRIVENET_STATIC)
// Linked from the static archive: no import or export.
#define DRIVENET_API
#elif defined(DRIVENET_BUILDING)
#define DRIVENET_API __declspec(dllexport)
#else
#define DRIVENET_API __declspec(dllimport)
#endif
#else
/// Marks what the shared library exports (dllexport or dllimport on Windows).
#define DRIVENET_API __attribute__((visibility("default")))
#endif
