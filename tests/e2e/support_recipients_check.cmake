# Writes the key list's source for RECIPIENTS into OUTPUT, as the configure does.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/support_recipients.cmake)
vkt_support_recipients_source("${OUTPUT}" "${RECIPIENTS}")
