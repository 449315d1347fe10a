# Key material of the payload, storage and buffer ciphers. Programs and peers built
# with the same values speak with each other; nothing else in the sources holds them.
set(QOR_CIPHER_PASSPHRASE "Qv7rT2mLx9PwK4sZ" CACHE STRING "16-character passphrase of the payload cipher")
set(QOR_CIPHER_CONSTANT "c0rV4n3Q11" CACHE STRING "10-character constant of the payload cipher")
set(QOR_BUFFER_CIPHER_PASSPHRASE "Bf8nR3qWz6YtH1uJ" CACHE STRING "16-character passphrase of the buffer cipher")

function(qor_check_key name length)
  string(LENGTH "${${name}}" len)
  if(NOT len EQUAL ${length})
    message(FATAL_ERROR "${name} must be exactly ${length} characters long (it has ${len})")
  endif()
  if("${${name}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${name} must not hold a quote or a backslash")
  endif()
endfunction()
qor_check_key(QOR_CIPHER_PASSPHRASE 16)
qor_check_key(QOR_CIPHER_CONSTANT 10)
qor_check_key(QOR_BUFFER_CIPHER_PASSPHRASE 16)

set(QOR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qor_cipher_keys.h.in ${QOR_GENERATED_DIR}/qor_cipher_keys.h @ONLY)
add_custom_target(qor_keys_header DEPENDS ${QOR_GENERATED_DIR}/qor_cipher_keys.h)
