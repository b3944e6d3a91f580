# Shared helpers for the subsystem libraries, their tests and benchmarks.

# The Qt precompiled header, named through an include path rather than by its absolute path: the
# header CMake generates for it holds the name as written, and an absolute path there would make
# every object that uses it miss ccache in any other checkout (a CI clone, a second worktree).
# One header serves every target of a kind (libraries, test programs, and each of those that use
# Qt's widgets, whose header holds the common widgets as well; the test programs' header holds
# GoogleTest) that its folder compiles with the same options: made once per target, it cost each of
# some forty targets about ten seconds of CPU in every build. A header made with other options than
# a file's own is refused (GCC warns with -Winvalid-pch, which fails the test command's builds;
# clang stops), so the kinds differ where the options do: the test programs' -O1, Qt's module
# definitions of the widgets, and in a fuzz build the instrumented folders. The targets' other
# compile definitions (a library's own settings) are not in these headers, which therefore serve
# them all; -pthread, which some packages add and which the header records, is on everywhere (see
# the top CMakeLists.txt).
function(velora_qt_pch NAME KIND)
  # Qt's widgets among what the target compiles against: its own libraries, and what those give on.
  set(pending ${ARGN})
  set(widgets FALSE)
  set(visited "")
  while(pending)
    list(POP_FRONT pending lib)
    if(lib STREQUAL "Qt6::Widgets")
      set(widgets TRUE)
      break()
    endif()
    if(lib MATCHES "^velora_" AND TARGET ${lib} AND NOT lib IN_LIST visited)
      list(APPEND visited ${lib})
      get_target_property(given ${lib} INTERFACE_LINK_LIBRARIES)
      if(given)
        list(FILTER given EXCLUDE REGEX "^\\$<")
        list(APPEND pending ${given})
      endif()
    endif()
  endwhile()
  set(header "<qt_pch.h>")
  set(qt Qt6::Core)
  if(widgets)
    set(KIND "${KIND}_widgets")
    set(header "<qt_gui_pch.h>")
    set(qt Qt6::Widgets)
  endif()
  get_directory_property(options COMPILE_OPTIONS)
  string(MD5 flavour "${options}")
  string(SUBSTRING "${flavour}" 0 8 flavour)
  set(donor velora_qt_pch_${KIND}_${flavour})
  if(NOT TARGET ${donor})
    add_library(${donor} OBJECT "${PROJECT_SOURCE_DIR}/cmake/qt_pch.cpp")
    target_include_directories(${donor} PRIVATE "${PROJECT_SOURCE_DIR}/cmake")
    target_link_libraries(${donor} PRIVATE ${qt})
    if(KIND MATCHES "^tests")
      target_link_libraries(${donor} PRIVATE GTest::gtest)
      target_compile_options(${donor} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
      target_precompile_headers(${donor} PRIVATE ${header} "<gtest/gtest.h>")
    else()
      target_precompile_headers(${donor} PRIVATE ${header})
    endif()
  endif()
  target_include_directories(${NAME} PRIVATE "${PROJECT_SOURCE_DIR}/cmake")
  target_precompile_headers(${NAME} REUSE_FROM ${donor})
endfunction()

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
    velora_qt_pch(${NAME} library ${ARG_PUBLIC_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
  if(VELORA_LIB_BATCH GREATER 1)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL velora_batch_sources [[${NAME}]] src \${VELORA_LIB_BATCH})")
  endif()
endfunction()

# Cases that get a CTest entry of their own, whatever they cost (see cmake/VeloraTestGroups.cmake):
# a regular expression on the CTest names, for a pass that leaves single cases out by name.
set(VELORA_TEST_ALONE "" CACHE STRING "Test cases (regular expression) that run as CTest entries of their own")
# Cases of a suite that share one start of their program, each still in a process of its own.
set(VELORA_TEST_GROUP_SIZE 8 CACHE STRING "Test cases of a suite in one CTest entry (1: every case on its own)")

# Tests that take turns on a machine-wide lock file (the JACK and PulseAudio test servers, see
# tests/audiolib/jack_server.h and pulse_server.h): CTest runs the entries of each group one at a
# time, so that those waiting for their turn hold none of its parallel slots. Pairs of a resource
# name and a regular expression on the CTest names; a suite that starts one of these servers in any
# of its cases is named here whole.
set(VELORA_TEST_LOCKS
    "velora-jack-server;^(JackServer|JackPage|MidiRemote)\\."
    "velora-pulse-server;^(SoundServer|SoundServerInputs|AircheckRecorderOnASoundServer|MixerForm|SharedOutputPage|AudioDevicesPageOnASoundServer|LocalAudioOnASoundServer|StreamingRecordInputsOnASoundServer)\\."
    # The music database's user-level roles of the PostgreSQL test server, which the set-up form's
    # role test drops and creates again.
    "velora-pg-roles;^(Dialects/DBRoleGrants|Servers/DBProConfigForms)\\.")

# velora_discover_tests(<target> <property> <value> ...): CTest learns the target's cases just before
# the tests run, so a build never has to start a test binary; the cases become entries as
# cmake/VeloraTestGroups.cmake describes. The list is written again when the program, these settings
# or the kept times (the long cases) change.
function(velora_discover_tests NAME)
  set(costs "${PROJECT_SOURCE_DIR}/tests/test_costs.txt")
  if(VELORA_TSAN)
    set(costs "${PROJECT_SOURCE_DIR}/tests/test_costs_tsan.txt")
  endif()
  set(group_size ${VELORA_TEST_GROUP_SIZE})
  if(NOT group_size GREATER 1)
    set(group_size 1)
  endif()
  set(ctest_include "${CMAKE_CURRENT_BINARY_DIR}/${NAME}_include.cmake")
  set(ctest_tests "${CMAKE_CURRENT_BINARY_DIR}/${NAME}_tests.cmake")
  set(ctest_tests_only "${CMAKE_CURRENT_BINARY_DIR}/${NAME}_tests_only.cmake")
  set(properties "${ARGN}")
  file(GENERATE OUTPUT "${ctest_include}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${NAME}>]==])
  # A pass that runs only the cases listed in VELORA_ONLY_THREADED gets entries for those alone,
  # written each time; the full list is kept until something it depends on changes.
  set(velora_only \"\$ENV{VELORA_ONLY_THREADED}\")
  if(velora_only)
    set(velora_tests [==[${ctest_tests_only}]==])
  else()
    set(velora_tests [==[${ctest_tests}]==])
  endif()
  if(velora_only OR
     NOT EXISTS \"\${velora_tests}\" OR
     NOT \"\${velora_tests}\" IS_NEWER_THAN [==[$<TARGET_FILE:${NAME}>]==] OR
     NOT \"\${velora_tests}\" IS_NEWER_THAN [==[${costs}]==] OR
     NOT \"\${velora_tests}\" IS_NEWER_THAN [==[${PROJECT_SOURCE_DIR}/cmake/VeloraTestGroups.cmake]==] OR
     NOT \"\${velora_tests}\" IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE})
    include([==[${PROJECT_SOURCE_DIR}/cmake/VeloraTestGroups.cmake]==])
    velora_write_test_groups(
      EXECUTABLE [==[$<TARGET_FILE:${NAME}>]==]
      WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      CTEST_FILE \"\${velora_tests}\"
      COSTS_FILE [==[${costs}]==]
      ONLY_CASES_FILE \"\${velora_only}\"
      ALONE [==[${VELORA_TEST_ALONE}]==]
      GROUP_SIZE ${group_size}
      TIMEOUT 60
      PROPERTIES [==[${properties}]==]
      LOCKS [==[${VELORA_TEST_LOCKS}]==])
  endif()
  include(\"\${velora_tests}\")
else()
  add_test([==[${NAME}_NOT_BUILT]==] [==[${NAME}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_include}")
endfunction()

# velora_add_tests(<name> LIBS ... [QT_PCH] [GUI])
# One GoogleTest binary from every source below the calling folder.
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
  # The test files compile at -O1: about a quarter faster than at -O2, while what they test, the
  # libraries and the programs, keeps the build's own level (the ThreadSanitizer build has -O1
  # throughout). A build without optimisation (Debug) stays without it.
  target_compile_options(${NAME} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
  if(ARG_QT_PCH)
    velora_qt_pch(${NAME} tests ${ARG_LIBS})
  endif()
  velora_discover_tests(${NAME} LABELS ${NAME} ${ARG_PROPERTIES})
  if(VELORA_TEST_BATCH GREATER 1)
    # After the folder's CMakeLists.txt has run, so that the sources it gives definitions of their
    # own, or takes out of the binary, are known.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL velora_batch_sources [[${NAME}]] tests \${VELORA_TEST_BATCH})")
  endif()
endfunction()

# velora_test_paths(<target> <name> <path> ...): defines the named constants of
# tests/common/test_paths.h (velora::test::paths::<name>) for one test program, in a small source
# file generated into its build folder. The absolute paths (generator expressions allowed) thus
# stay out of the command lines of the test files that use them, whose objects ccache then reuses
# in a clone elsewhere; only this file is compiled again there, in a fraction of a second.
function(velora_test_paths NAME)
  set(content "// Generated by velora_test_paths: where this test program finds its programs and data.\n")
  string(APPEND content "#include \"common/test_paths.h\"\n\nnamespace velora::test::paths {\n")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs constant path)
    string(APPEND content "const char ${constant}[] = R\"velora_path(${path})velora_path\";\n")
  endwhile()
  string(APPEND content "}  // namespace velora::test::paths\n")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${NAME}_paths/test_paths.cpp")
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
  target_sources(${NAME} PRIVATE "${file}")
  set_source_files_properties("${file}" PROPERTIES SKIP_AUTOGEN ON SKIP_PRECOMPILE_HEADERS ON
                              SKIP_UNITY_BUILD_INCLUSION ON GENERATED ON)
endfunction()

# Source files are compiled several at a time, each batch one translation unit that includes them:
# every file pulls in Qt and a good part of the project's headers (test files GoogleTest as well)
# and instantiates the same templates, which then cost once per batch instead of once per file (in
# the profile, more than half of a file's compile time). 0 or 1 compiles each on its own.
# Files of one target therefore share their anonymous namespaces and file-scope using-directives:
# two helpers of one name in two files of a batch fail to compile, loudly; rename one of them, or
# mark the file SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt.
# Test files batch twice as many: their headers (GoogleTest and gmock, fixtures) weigh more than
# their own code, so sixteen to a unit compile in about three quarters of the time of two units of
# eight; library files, most of whose time is the optimiser's, gain little from more.
set(VELORA_TEST_BATCH 16 CACHE STRING "Test files compiled together as one translation unit (0 or 1: one at a time)")
set(VELORA_LIB_BATCH 8 CACHE STRING "Library files compiled together as one translation unit (0 or 1: one at a time)")

# velora_batch_sources(<target> <root below the project> <batch size>): replaces the target's own
# .cpp files by batch files that include them. Left on their own: files with compile definitions,
# options or include folders of their own (which would apply to the whole batch) or marked
# SKIP_UNITY_BUILD_INCLUSION, files that include their own moc output, and files from other folders
# (shared helpers that several targets compile). The batch files include by the path below the
# root (src/ or tests/, both include folders of their targets), never an absolute one, so that
# ccache reuses their objects in another clone.
function(velora_batch_sources NAME ROOT SIZE)
  get_target_property(srcs ${NAME} SOURCES)
  get_target_property(dir ${NAME} SOURCE_DIR)
  get_target_property(bin ${NAME} BINARY_DIR)
  set(batchable "")
  foreach(src IN LISTS srcs)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${dir}")
    cmake_path(IS_PREFIX dir "${src}" NORMALIZE in_folder)
    if(NOT src MATCHES "\\.cpp$" OR NOT in_folder)
      continue()
    endif()
    set(own_settings FALSE)
    foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value "${src}" ${prop})
      if(value)
        set(own_settings TRUE)
      endif()
    endforeach()
    if(NOT own_settings)
      file(STRINGS "${src}" moc_include REGEX "#include [\"<][^\">]*\\.moc[\">]")
      if(moc_include)
        set(own_settings TRUE)
      endif()
    endif()
    if(NOT own_settings)
      list(APPEND batchable "${src}")
    endif()
  endforeach()
  list(SORT batchable)
  set(batches "")
  set(content "")
  set(count 0)
  list(LENGTH batchable total)
  foreach(src IN LISTS batchable)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/${ROOT}" "${src}")
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR in_batch "${count} % ${SIZE}")
    if(in_batch EQUAL 0 OR count EQUAL total)
      list(LENGTH batches index)
      set(batch "${bin}/${NAME}_batches/batch_${index}.cpp")
      # Written only when it changes, so a configure run rebuilds nothing by itself.
      file(CONFIGURE OUTPUT "${batch}" CONTENT "// Generated: source files compiled as one unit.\n${content}")
      list(APPEND batches "${batch}")
      set(content "")
    endif()
  endforeach()
  if(batches)
    set_source_files_properties(${batchable} PROPERTIES HEADER_FILE_ONLY ON)
    set_source_files_properties(${batches} PROPERTIES SKIP_AUTOGEN ON)
    target_sources(${NAME} PRIVATE ${batches})
  endif()
endfunction()
