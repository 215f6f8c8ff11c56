# The source of support_recipients() for the age public keys in `recipients` (separated by
# spaces, commas or semicolons), written to `output`. Each key is checked here for the shape of
# an age X25519 recipient (the Bech32 characters, 62 of them): a typing slip stops the configure,
# not a user's collection. Their checksums are checked by the programs before anything is
# collected.
function(vkt_support_recipients_source output recipients)
  string(REGEX REPLACE "[ \t,;]+" ";" keys "${recipients}")
  list(REMOVE_ITEM keys "")
  set(VKT_SUPPORT_RECIPIENTS_LIST "")
  foreach(key IN LISTS keys)
    if(NOT key MATCHES "^age1[qpzry9x8gf2tvdw0s3jn54khce6mua7l]+$")
      message(FATAL_ERROR "VKT_SUPPORT_RECIPIENTS: \"${key}\" is no age public key (age1..., as age-keygen prints it)")
    endif()
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 62)
      message(FATAL_ERROR "VKT_SUPPORT_RECIPIENTS: \"${key}\" is no age X25519 public key (62 characters)")
    endif()
    string(APPEND VKT_SUPPORT_RECIPIENTS_LIST "\"${key}\", ")
  endforeach()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/collector/support_recipients.cpp.in ${output} @ONLY)
endfunction()
