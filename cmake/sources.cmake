# Collects the sources of one folder, so that adding a file never means editing a list.
function(vkt_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
