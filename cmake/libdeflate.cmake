# libdeflate compresses the archive's entries: at the same level it is about twice as fast as
# zlib, with output of about the same size. It compresses whole buffers only and always ends its
# output with a final block, while an entry is one Deflate stream of pieces compressed apart.
# So its block writer is built without the final-block bit, and src/zip/deflate_piece.c ends
# each piece itself: a sync marker between pieces, an empty final block after the last.
if(NOT EXISTS "${VKT_LIBDEFLATE_DIR}/lib/deflate_compress.c")
  message(FATAL_ERROR "libdeflate source not found in ${VKT_LIBDEFLATE_DIR} (scripts/setup fetches it)")
endif()

set(compressor_source "${VKT_LIBDEFLATE_DIR}/lib/deflate_compress.c")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${compressor_source}")
file(READ "${compressor_source}" compressor)
# The three places that write a block header's final bit (dynamic, static, stored).
set(final_bit_writes
  "ADD_BITS(is_final_block, 1);" "ADD_BITS(is_final_block, 1);" "bfinal = is_final_block;")
string(REGEX MATCHALL "ADD_BITS\\(is_final_block, 1\\);|bfinal = is_final_block;" found "${compressor}")
if(NOT found STREQUAL final_bit_writes)
  message(FATAL_ERROR "${compressor_source}: not the block writer this build knows how to adapt")
endif()
string(REPLACE "ADD_BITS(is_final_block, 1);" "ADD_BITS(0, 1);" compressor "${compressor}")
string(REPLACE "bfinal = is_final_block;" "bfinal = 0;" compressor "${compressor}")
set(generated "${CMAKE_BINARY_DIR}/libdeflate")
file(WRITE "${generated}/deflate_compress_open.c.new" "${compressor}")
configure_file("${generated}/deflate_compress_open.c.new" "${generated}/deflate_compress_open.c" COPYONLY)

# Its CRC-32 too: with the processor's carry-less multiply it runs at several GB/s, where zlib's
# table-driven one takes about as long as the compressibility test of a stored piece.
add_library(vkt_libdeflate STATIC
  ${CMAKE_SOURCE_DIR}/src/zip/deflate_piece.c ${VKT_LIBDEFLATE_DIR}/lib/utils.c ${VKT_LIBDEFLATE_DIR}/lib/crc32.c
  ${VKT_LIBDEFLATE_DIR}/lib/x86/cpu_features.c)
target_include_directories(vkt_libdeflate PRIVATE ${generated} ${VKT_LIBDEFLATE_DIR}/lib)
target_include_directories(vkt_libdeflate SYSTEM PUBLIC ${VKT_LIBDEFLATE_DIR})
target_compile_options(vkt_libdeflate PRIVATE -O2)  # as libdeflate's own build
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/zip/deflate_piece.c PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
