# Cross-building for 64-bit Windows with Debian's MinGW-w64 (POSIX threads),
# against the libraries that scripts/windows built into QUORVEL_WINDOWS_ROOT.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT DEFINED QUORVEL_WINDOWS_ROOT)
    set(QUORVEL_WINDOWS_ROOT $ENV{QUORVEL_WINDOWS_ROOT})
endif()
# Try-compiles run in projects of their own and need the root passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_WINDOWS_ROOT)

set(CMAKE_FIND_ROOT_PATH ${QUORVEL_WINDOWS_ROOT} ${QUORVEL_WINDOWS_ROOT}/qt5
    /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows libraries' files, never the host's.
set(PKG_CONFIG_EXECUTABLE ${QUORVEL_WINDOWS_ROOT}/bin/x86_64-w64-mingw32-pkg-config
    CACHE FILEPATH "pkg-config for the Windows libraries")
