# The text database's table: the text source table enciphered at build time.
# The key, the nonce base and the nonce offset are settings, never sources: their
# defaults are drawn at random when the build is first configured and then kept
# in the cache (pass -DVELMOR_TDB_KEY=... etc. to fix them).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

function(velmor_random_hex var bytes doc)
  if(NOT DEFINED CACHE{${var}})
    file(READ /dev/urandom raw LIMIT ${bytes} HEX)
    set(${var} "${raw}" CACHE STRING "${doc}")
  endif()
  string(LENGTH "${${var}}" len)
  math(EXPR expected "2 * ${bytes}")
  if(NOT len EQUAL expected OR NOT "${${var}}" MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${var} must be ${bytes} bytes as ${expected} hex digits")
  endif()
endfunction()

velmor_random_hex(VELMOR_TDB_KEY 32 "AES-256 key of the text database (hex)")
velmor_random_hex(VELMOR_TDB_NONCE_BASE 8 "nonce base of the text database (hex)")
velmor_random_hex(VELMOR_TDB_NONCE_OFFSET_HEX 2 "nonce offset of the text database (hex, 16 bits)")

function(velmor_hex_to_bytes hex out)
  string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1, " list "${hex}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()
velmor_hex_to_bytes("${VELMOR_TDB_KEY}" VELMOR_TDB_KEY_BYTES)
velmor_hex_to_bytes("${VELMOR_TDB_NONCE_BASE}" VELMOR_TDB_NONCE_BASE_BYTES)
set(VELMOR_TDB_NONCE_OFFSET "0x${VELMOR_TDB_NONCE_OFFSET_HEX}")

set(tdbGen "${CMAKE_BINARY_DIR}/gen/fwtdb")
configure_file("${CMAKE_SOURCE_DIR}/cmake/fwtdb_cipher_keys.hpp.in" "${tdbGen}/fwtdb_cipher_keys.hpp" @ONLY)

add_executable(velmor_phrase_encipher
  "${CMAKE_SOURCE_DIR}/tools/phrase_encipher.cpp"
  "${CMAKE_SOURCE_DIR}/src/velmorrte/_zoln/_rfw/fwtdb/text_cipher.cpp"
  "${CMAKE_SOURCE_DIR}/src/velmorrte/support/thread_record.cpp")
target_include_directories(velmor_phrase_encipher PRIVATE "${CMAKE_SOURCE_DIR}/src" "${tdbGen}")
target_link_libraries(velmor_phrase_encipher PRIVATE OpenSSL::Crypto velmor_warnings)

# The tool writes the id list apart from the table, and each only when its content
# changes (CMake's Ninja rules re-check outputs after a command): editing a text
# rebuilds the table alone, not the code that uses the ids.
set(idsGen "${CMAKE_BINARY_DIR}/gen/include")
set(idsFile "${idsGen}/velmorrte/_zoln/_rfw/fwtdb/fwphraseids.def")
add_custom_command(OUTPUT "${tdbGen}/fwphrasedef_table.cpp" "${idsFile}"
  COMMAND velmor_phrase_encipher "${tdbGen}/fwphrasedef_table.cpp" "${idsFile}"
  DEPENDS velmor_phrase_encipher
  COMMENT "Enciphering the text table")

target_sources(velmor_core PRIVATE "${tdbGen}/fwphrasedef_table.cpp" "${idsFile}")
target_include_directories(velmor_core PRIVATE "${tdbGen}" PUBLIC "${idsGen}")
target_link_libraries(velmor_core PRIVATE OpenSSL::Crypto)
