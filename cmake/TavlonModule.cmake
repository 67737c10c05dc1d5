# Helpers shared by every module: sources are collected by folder so that a new
# header/source pair needs no CMake edit, and every module's tests form one executable.

# Named by include path (<...>): a header given by its file is written into the generated
# cmake_pch.hxx as an absolute path, and another checkout's differs, so that its users compile again
# there instead of coming from the compiler cache.
set(TAVLON_PCH_QT_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray>
  <QtCore/QList> <QtCore/QHash> <QtCore/QDir> <QtCore/QFileInfo>
  <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument>)

# tavlon_module_sources(<out-var> <dir>): every .cpp below <dir>, except tests/.
function(tavlon_module_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER found EXCLUDE REGEX "/tests/")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tavlon_add_library(<name> [QT] [LIBS ...])
function(tavlon_add_library name)
  cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
  tavlon_module_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_precompile_headers(${name} PRIVATE ${TAVLON_PCH_QT_HEADERS})
  endif()
endfunction()

# tavlon_add_tests(<module> [QT|WIDGETS]): one test executable from <module>/tests/*.cpp.
# Qt test executables get a main that creates the application object; engine tests use gtest_main.
function(tavlon_add_tests module)
  if(NOT TAVLON_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "QT;WIDGETS" "" "" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  set(exe ${module}Tests)
  add_executable(${exe} ${srcs})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${module} GTest::gtest GTest::gmock)
  if(ARG_QT OR ARG_WIDGETS)
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    target_link_libraries(${exe} PRIVATE TavlonTestMain)
    if(ARG_WIDGETS)
      target_compile_definitions(${exe} PRIVATE TAVLON_TEST_WIDGETS=1)
      target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
    endif()
    target_precompile_headers(${exe} PRIVATE ${TAVLON_PCH_QT_HEADERS})
  else()
    target_link_libraries(${exe} PRIVATE GTest::gtest_main)
  endif()
  # Each test case is its own CTest test, so `ctest -j` spreads them over the cores; the list is
  # read from the executable when the tests run, which keeps the build itself quick. Listing the
  # feature tests starts Qt and takes seconds on a loaded or sanitized build: give it a minute
  # rather than CMake's five seconds.
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" TIMEOUT 120)
endfunction()

# tavlon_test_programs(<test-target> <program-target>...): the test executable runs these programs,
# so building it builds them too. Only its link waits for them, not its compiles (a target
# dependency would hold every compile of the tests back until the programs are linked).
function(tavlon_test_programs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${program}>")
  endforeach()
endfunction()

# Fails the configure step when <target> links any Qt library, directly or through its interface.
function(tavlon_assert_no_qt target)
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${target} ${prop})
    if(libs)
      foreach(lib IN LISTS libs)
        if(lib MATCHES "Qt")
          message(FATAL_ERROR "${target} must not link Qt, but links ${lib}")
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
