# The 32-bit build: the same compilers with -m32 and Debian's i386 libraries.
# SSE arithmetic keeps float results equal to the 64-bit build's (x87 excess
# precision would change number text and reference results). time_t stays
# 32-bit: Debian's i386 libraries keep it in their interfaces.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

get_filename_component(TESSARK_I386_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/i386-root ABSOLUTE)
set(TESSARK_I386_ROOT ${TESSARK_I386_ROOT} CACHE PATH "Where install-deps unpacked the i386 packages that cannot be installed beside the amd64 ones")

set(_tessark_i386_flags "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT "${_tessark_i386_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_tessark_i386_flags}")
set(CMAKE_ASM_FLAGS_INIT "-m32")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-m32 -L${TESSARK_I386_ROOT}/usr/lib")
endforeach()

# pkg-config answers for the i386 libraries only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(TESSARK_ARCH x86_32 CACHE STRING "The target architecture: x86_64 or x86_32")

# Test programs and build-time generators run through the launcher: directly
# or under qemu-i386, with the i386 root on the library path.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/run32)
