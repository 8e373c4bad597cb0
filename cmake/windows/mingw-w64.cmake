# Cross-compiling for Windows x86-64 with mingw-w64 (GCC, posix thread model: std::thread and
# std::mutex), running the built programs under wine64.
#
#   DRIVENET_WINDOWS_PREFIX  the cross-built dependencies (cmake/windows/deps.sh prints it);
#                            also taken from the environment variable of the same name
#   DRIVENET_WINE_PREFIX     the wine prefix programs run in (default: <build dir>/wineprefix)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DRIVENET_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${DRIVENET_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRIVENET_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DRIVENET_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${DRIVENET_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${DRIVENET_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT DRIVENET_WINDOWS_PREFIX AND DEFINED ENV{DRIVENET_WINDOWS_PREFIX})
  set(DRIVENET_WINDOWS_PREFIX $ENV{DRIVENET_WINDOWS_PREFIX})
endif()
# try_compile projects see the same variables.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRIVENET_WINDOWS_PREFIX DRIVENET_WINE_PREFIX)

# Libraries and headers come from the mingw sysroot and the dependency prefix only; programs
# (pkg-config, the compilers) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DRIVENET_MINGW_TRIPLET} ${DRIVENET_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(DRIVENET_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${DRIVENET_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(OPENSSL_ROOT_DIR ${DRIVENET_WINDOWS_PREFIX})
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()

# The mingw runtime (libgcc, libstdc++, winpthread) is linked into every program and DLL: a
# program whose DLL is missing exits with 53 and no message under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Built programs (test discovery, tests) run under wine64, quietly, in their own prefix.
find_program(DRIVENET_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(DRIVENET_WINE64)
  if(NOT DRIVENET_WINE_PREFIX)
    if(DEFINED ENV{WINEPREFIX})
      set(DRIVENET_WINE_PREFIX $ENV{WINEPREFIX})
    else()
      set(DRIVENET_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    endif()
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${DRIVENET_WINE_PREFIX} WINEDEBUG=-all ${DRIVENET_WINE64})
endif()
