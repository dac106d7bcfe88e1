# configure_again_when_created(PATH): the build configures itself again once PATH, a file that
# was missing at configure time, may have appeared. A missing file cannot be a dependency (the
# check would configure again at every build), so the dependency is its nearest folder that
# exists: installing the file changes that folder's time.
function(configure_again_when_created path)
  get_filename_component(folder "${path}" DIRECTORY)
  while(NOT IS_DIRECTORY "${folder}")
    get_filename_component(parent "${folder}" DIRECTORY)
    if(parent STREQUAL folder)
      return()
    endif()
    set(folder "${parent}")
  endwhile()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${folder}")
endfunction()
