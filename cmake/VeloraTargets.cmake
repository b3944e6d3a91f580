# Shared helpers for the subsystem libraries, their tests and benchmarks.

# velora_add_library(<name> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [QT_PCH])
# One static library from every source below the calling folder. The include root is src/,
# so headers are included as "framework/update_object.h".
function(velora_add_library NAME)
  cmake_parse_arguments(ARG "QT_PCH" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${NAME} STATIC ${srcs})
  target_include_directories(${NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${NAME} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  # A library may start out with headers only.
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON LINKER_LANGUAGE CXX)
  if(ARG_QT_PCH)
    target_precompile_headers(${NAME} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/qt_pch.h")
  endif()
endfunction()

# velora_add_tests(<name> LIBS ... [QT_PCH] [GUI])
# One GoogleTest binary from every source below the calling folder; CTest learns its cases
# just before the tests run, so a build never has to start a test binary.
function(velora_add_tests NAME)
  cmake_parse_arguments(ARG "QT_PCH;GUI" "" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_executable(${NAME} ${srcs})
  set(test_main velora_test_main)
  if(ARG_GUI)
    set(test_main velora_test_main_gui)  # widgets need a QApplication
  endif()
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} ${test_main} GTest::gtest GTest::gmock)
  target_include_directories(${NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  set_target_properties(${NAME} PROPERTIES AUTOMOC ON)
  if(ARG_QT_PCH)
    target_precompile_headers(${NAME} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/qt_pch.h")
  endif()
  gtest_discover_tests(${NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${NAME} ${ARG_PROPERTIES})
endfunction()
