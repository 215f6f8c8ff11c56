# libsodium gives the seal its cryptography (X25519, ChaCha20-Poly1305, HMAC-SHA-256) in the
# Windows programs, built here from Debian's source package as a static library: no DLL beside
# the programs. Its own build is autotools; what that configure step decides for mingw-w64 on
# x64 is written out below. The SIMD variants of ChaCha20 and Poly1305 choose the processor's
# instructions per file (pragmas) and are picked at run time, so the whole source list builds
# with one set of flags.
if(NOT EXISTS "${VKT_LIBSODIUM_DIR}/src/libsodium/include/sodium.h")
  message(FATAL_ERROR "libsodium source not found in ${VKT_LIBSODIUM_DIR} (scripts/setup fetches it)")
endif()

set(sodium_source "${VKT_LIBSODIUM_DIR}/src/libsodium")
file(GLOB_RECURSE sodium_c_files CONFIGURE_DEPENDS "${sodium_source}/*.c")
# The one generated header: the version, which the source package ships ready for Windows.
set(sodium_generated "${CMAKE_BINARY_DIR}/libsodium/include/sodium")
configure_file("${VKT_LIBSODIUM_DIR}/builds/msvc/version.h" "${sodium_generated}/version.h" COPYONLY)

add_library(vkt_libsodium STATIC ${sodium_c_files})
target_include_directories(vkt_libsodium PRIVATE "${sodium_generated}" "${sodium_source}/include/sodium")
# The generated version.h includes its neighbour "export.h" by its bare name.
target_include_directories(vkt_libsodium SYSTEM PUBLIC "${CMAKE_BINARY_DIR}/libsodium/include" "${sodium_source}/include"
                                                       "${sodium_source}/include/sodium")
target_compile_definitions(vkt_libsodium PUBLIC SODIUM_STATIC PRIVATE
  CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_TI_MODE=1 HAVE_CPUID=1
  HAVE_MMINTRIN_H=1 HAVE_EMMINTRIN_H=1 HAVE_PMMINTRIN_H=1 HAVE_TMMINTRIN_H=1 HAVE_SMMINTRIN_H=1
  HAVE_AVX2INTRIN_H=1 HAVE_WMMINTRIN_H=1 HAVE_ATOMIC_OPS=1)
target_compile_options(vkt_libsodium PRIVATE -O2 -w)  # as its own build; third-party warnings stay its own
target_link_libraries(vkt_libsodium PUBLIC advapi32)  # RtlGenRandom, its random source on Windows
