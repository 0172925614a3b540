# Windows x64 through Debian's MinGW-w64 cross compiler, posix thread model
# (tools/cross-windows.sh passes the runtime's headers and import library).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Stands in for the shadowing warnings of MSVC's /W4 (C4456-C4459).
set(CMAKE_C_FLAGS_INIT -Wshadow)
set(CMAKE_CXX_FLAGS_INIT -Wshadow)
