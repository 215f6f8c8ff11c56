# The source of support_recipients() for the age public keys in `recipients` (separated by
# spaces, commas or semicolons), written to `output`. Each key is checked here for the shape of
# an age X25519 recipient (the Bech32 characters, 62 of them): a typing slip stops the configure,
# not a user's collection. Their checksums are checked by the programs before anything is
# collected. The keys of the points of low order (0, 1, the two of order 8, p - 1, p, p + 1, each
# also with the top bit set) are the public keys of no key pair, and are refused here too.
function(vkt_support_recipients_source output recipients)
  set(low_order
      age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq5cu47z age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqzqqsuwj9m
      age1qyqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqj7vrya age1qyqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqzqqk67yly
      age1ur4h5lpmgxu2u9jku0a0r87ydtdqnr0tnsetrlvxvgz3vh6fhqqqzyt4v9 age1ur4h5lpmgxu2u9jku0a0r87ydtdqnr0tnsetrlvxvgz3vh6fhzqqxqejhu
      age1t7wft09r2zxzfvwsk92eeql0tvzyghxytqwgapkcyf8dm5ylz9ts6wm9s8 age1t7wft09r2zxzfvwsk92eeql0tvzyghxytqwgapkcyf8dm5ylz8ts72fzt7
      age1anlllllllllllllllllllllllllllllllllllllllllllllllals4n2t7m age1anllllllllllllllllllllllllllllllllllllllllllllllllls3hcv9z
      age1ahlllllllllllllllllllllllllllllllllllllllllllllllalsn46ayy age1ahlllllllllllllllllllllllllllllllllllllllllllllllllsh3g6la
      age1amlllllllllllllllllllllllllllllllllllllllllllllllalselrwrv age1amlllllllllllllllllllllllllllllllllllllllllllllllllsam3fc4)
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
    list(FIND low_order "${key}" low_order_at)  # no IN_LIST: the check also runs as a script
    if(NOT low_order_at EQUAL -1)
      message(FATAL_ERROR "VKT_SUPPORT_RECIPIENTS: \"${key}\" is no age key pair's public key (a point of low order)")
    endif()
    string(APPEND VKT_SUPPORT_RECIPIENTS_LIST "\"${key}\", ")
  endforeach()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/collector/support_recipients.cpp.in ${output} @ONLY)
endfunction()
