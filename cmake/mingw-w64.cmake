# Toolchain for cross-building the Windows program on Linux with mingw-w64 (scripts/build-windows):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUILLORY_WINDOWS_PREFIX=DIR …
# DIR holds the Windows builds of the dependencies (Qt, QCoro, poppler, …); libraries, headers,
# CMake packages and pkg-config files are looked up there and in the compiler's own folder only,
# programs (moc, rcc, pkg-config) on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLORY_MINGW x86_64-w64-mingw32)
# The posix flavour: std::thread and std::mutex need it.
set(CMAKE_C_COMPILER ${QUILLORY_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLORY_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLORY_MINGW}-windres)
set(CMAKE_AR ${QUILLORY_MINGW}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${QUILLORY_MINGW}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# Test compilations see the same dependency folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLORY_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLORY_MINGW} ${QUILLORY_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(QUILLORY_WINDOWS_PREFIX)
  # pkg-config reads the Windows libraries' files only, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${QUILLORY_WINDOWS_PREFIX}/lib/pkgconfig:${QUILLORY_WINDOWS_PREFIX}/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
