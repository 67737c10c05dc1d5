# ccache for every compiler call, and moc's outputs kept beside it, so that every checkout and CI
# run reuses what another one built:
# - each compiler call goes through cmake/ccache-compile (base_dir, sloppiness, and a checksum
#   beside each precompiled header that ccache hashes instead of the header itself), except in a
#   checkout on a file system that keeps whole-second file times (see below);
# - the file prefix map keeps the checkout's path out of the objects, out of the debug information
#   and out of __FILE__ alike, so a second checkout in another folder hits the same cache entries
#   and an object taken from the cache names no other checkout's files: __FILE__ is the path below
#   the top folder ("./TavlonCore/..."), whichever checkout and build folder compiled it;
# - AUTOMOC runs moc through cmake/moc-cached (see there), with its cache in ccache's folder;
# - rcc writes one fixed file time into the resources, so that they compile to the same object.
# The user's own ccache configuration (cache folder, size) still applies; where ccache is not
# installed or is disabled, everything is compiled and moc runs as usual.
# Include after find_package(Qt6); call tavlon_cache_moc_outputs() once every target exists.

find_program(CCACHE_PROGRAM ccache)
set(TAVLON_MOC_CACHED "")
if(CCACHE_PROGRAM)
  # ccache stores nothing of a compile during which a file it read was saved, by comparing the
  # files' times with the moment the compile began. Where the checkout's file system keeps times in
  # whole seconds, a file saved in the second the compile began looks older than the compile, and
  # the object of the text the compiler read would be filed under the text saved meanwhile: such a
  # checkout compiles without ccache (moc's cache checks the times itself and still serves it).
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/whole-second-times" "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}"
    RESULT_VARIABLE tavlon_whole_second_times OUTPUT_QUIET ERROR_QUIET)
  if(tavlon_whole_second_times EQUAL 0)
    message(WARNING "The file system of ${CMAKE_SOURCE_DIR} keeps file times in whole seconds, where ccache "
      "cannot tell a header saved during a compile from one saved before it: this build compiles without ccache. "
      "A checkout on a file system with finer times (ext4 with its usual 256-byte inodes, btrfs, xfs, tmpfs) "
      "takes its compiles from the cache.")
  else()
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/ccache-compile" "${CCACHE_PROGRAM}" "${CMAKE_SOURCE_DIR}")
    # Where ccache's configuration turns its direct mode off, the launcher asks for no depend mode.
    execute_process(COMMAND ${CCACHE_PROGRAM} -k direct_mode
      OUTPUT_VARIABLE tavlon_ccache_direct OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(tavlon_ccache_direct STREQUAL "false")
      list(APPEND CMAKE_CXX_COMPILER_LAUNCHER --no-direct-mode)
    endif()
  endif()
  # The path of the checkout out of what the compiler writes: debug information, and __FILE__ (in
  # test failures, assertions and log messages).
  add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")

  # ccache's folder as its configuration names it; CCACHE_DIR, when set at build time, wins as it
  # does for ccache itself.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CCACHE_DIR ${CCACHE_PROGRAM} -k cache_dir
    OUTPUT_VARIABLE tavlon_ccache_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE tavlon_ccache_status ERROR_QUIET)
  execute_process(COMMAND ${CCACHE_PROGRAM} -k disable
    OUTPUT_VARIABLE tavlon_ccache_disabled OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${CCACHE_PROGRAM} -k read_only
    OUTPUT_VARIABLE tavlon_ccache_read_only OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT tavlon_ccache_read_only STREQUAL "true")
    set(tavlon_ccache_read_only false)
  endif()
  set(tavlon_moc "")
  if(TARGET Qt6::moc)
    get_target_property(tavlon_moc Qt6::moc IMPORTED_LOCATION)
  endif()
  find_program(TAVLON_BASH bash)
  find_program(TAVLON_SHA256SUM sha256sum)
  set(tavlon_moc_paths "${tavlon_moc}${tavlon_ccache_dir}${CMAKE_SOURCE_DIR}${CMAKE_CURRENT_LIST_DIR}")
  if(tavlon_ccache_status EQUAL 0 AND tavlon_ccache_dir AND NOT tavlon_ccache_disabled STREQUAL "true"
      AND tavlon_moc AND TAVLON_BASH AND TAVLON_SHA256SUM AND NOT tavlon_moc_paths MATCHES "'")
    set(TAVLON_MOC_CACHED "${CMAKE_BINARY_DIR}/moc-cached")
    file(CONFIGURE OUTPUT "${TAVLON_MOC_CACHED}" @ONLY CONTENT [[
#!/bin/sh
# moc for AUTOMOC, through the cache of its outputs (written by CMake).
exec '@CMAKE_CURRENT_LIST_DIR@/moc-cached' '@tavlon_moc@' '@CMAKE_SOURCE_DIR@' '@tavlon_ccache_dir@' @tavlon_ccache_read_only@ "$@"
]])
    file(CHMOD "${TAVLON_MOC_CACHED}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  endif()
endif()

# rcc writes each file's modification time into the resource data, and a fresh clone's files are
# as new as the clone: its resources would differ from every other checkout's and compile again.
# The build's rcc writes one fixed time instead (nothing reads a resource's time), so that the
# resources are the same in every checkout.
if(TARGET Qt6::rcc)
  get_target_property(tavlon_rcc_configurations Qt6::rcc IMPORTED_CONFIGURATIONS)
  set(tavlon_rcc_properties IMPORTED_LOCATION)
  foreach(configuration IN LISTS tavlon_rcc_configurations ITEMS RELEASE RELWITHDEBINFO MINSIZEREL DEBUG)
    list(APPEND tavlon_rcc_properties IMPORTED_LOCATION_${configuration})
  endforeach()
  list(REMOVE_DUPLICATES tavlon_rcc_properties)
  set(tavlon_rcc "")
  foreach(property IN LISTS tavlon_rcc_properties)
    get_target_property(location Qt6::rcc ${property})
    if(location AND NOT location MATCHES "'")
      if(NOT tavlon_rcc)
        set(tavlon_rcc "${location}")
        file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/rcc-fixed-time" @ONLY CONTENT [[
#!/bin/sh
# rcc for qt_add_resources, with one fixed modification time for every file (written by CMake).
QT_RCC_SOURCE_DATE_OVERRIDE=1
export QT_RCC_SOURCE_DATE_OVERRIDE
exec '@tavlon_rcc@' "$@"
]])
        file(CHMOD "${CMAKE_BINARY_DIR}/rcc-fixed-time" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
          GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
      if(location STREQUAL tavlon_rcc)
        set_property(TARGET Qt6::rcc PROPERTY ${property} "${CMAKE_BINARY_DIR}/rcc-fixed-time")
      endif()
    endif()
  endforeach()
endif()

# Every target with AUTOMOC below <dir> runs moc through the cache.
function(tavlon_cache_moc_outputs)
  if(NOT TAVLON_MOC_CACHED)
    return()
  endif()
  set(dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      get_target_property(imported ${target} IMPORTED)
      if(automoc AND NOT imported)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${TAVLON_MOC_CACHED}")
      endif()
    endforeach()
  endwhile()
endfunction()
