# Warnings for every target of ours.
# The port tables are plain structures filled with designated initializers
# that name only what a driver has; the rest stays zero on purpose ("not
# supported"), which GCC's missing-initializer warning would flag in C++.
function(vorlane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# Operating-system code lives in files named for their system, side by side
# (ComPortUnix.cpp / ComPortWin.cpp): each build takes its own and drops the
# other's.
if(WIN32)
  set(VORLANE_FOREIGN_OS_FILES "(Unix)\\.cpp$")
else()
  set(VORLANE_FOREIGN_OS_FILES "(Win)\\.cpp$")
endif()
function(vorlane_os_sources var)
  set(list ${${var}})
  list(FILTER list EXCLUDE REGEX "${VORLANE_FOREIGN_OS_FILES}")
  set(${var} ${list} PARENT_SCOPE)
endfunction()

# One static library per subsystem folder: every .cpp directly in DIR
# (subfolders are their own libraries).
# A folder with headers only so far gives an interface library.
function(vorlane_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  vorlane_os_sources(sources)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${ARG_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
    vorlane_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# One GoogleTest binary per test folder: every .cpp in DIR.
function(vorlane_test_binary name)
  cmake_parse_arguments(ARG "" "DIR;TIMEOUT" "DEPS;ENV" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  vorlane_os_sources(sources)
  if(NOT sources)
    return()
  endif()
  # No test finds the machine's own serial ports: the default COM devices are
  # looked for in an empty folder (tests name their ptys explicitly). Set at
  # start-up, so the programs a test starts inherit it too.
  # (Under Wine every COM port is mapped explicitly by the test set-up.)
  set(no_devices "")
  if(NOT WIN32)
    set(device_root ${PROJECT_BINARY_DIR}/tests/no-devices)
    file(MAKE_DIRECTORY ${device_root})
    set(no_devices ${CMAKE_CURRENT_BINARY_DIR}/${name}_no_devices.cpp)
    file(CONFIGURE OUTPUT ${no_devices} CONTENT
      "#include <cstdlib>\nnamespace {\nconst int kNoDevices = setenv(\"VORLANE_DEVICE_ROOT\", \"${device_root}\", 0);\n}\n")
  endif()
  add_executable(${name} ${sources} ${no_devices})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${ARG_DIR})
  vorlane_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENV}")
endfunction()

# Embeds files into TARGET as resources looked up by (type, name):
#   vorlane_embed_resources(target TYPE NAME FILE [TYPE NAME FILE ...])
# Each file is pulled in by the assembler (.incbin), so large images cost
# no code generation; a NUL byte follows each so text reads safely.
function(vorlane_embed_resources target)
  if(WIN32)
    vorlane_embed_win32_resources(${target} ${ARGN})
    return()
  endif()
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR rem "${n} % 3")
  if(NOT rem EQUAL 0)
    message(FATAL_ERROR "vorlane_embed_resources: TYPE NAME FILE triples expected")
  endif()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(body "// Generated: embedded resources of ${target}.\n#include \"platform/Resources.h\"\n\n")
  set(regs "")
  set(deps "")
  set(i 0)
  while(i LESS n)
    list(GET args ${i} rtype)
    math(EXPR j "${i} + 1")
    list(GET args ${j} rname)
    math(EXPR k "${i} + 2")
    list(GET args ${k} rfile)
    get_filename_component(rfile "${rfile}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER "vres_${target}_${rtype}_${rname}" sym)
    string(APPEND body
      "extern \"C\" const unsigned char ${sym}[];\n"
      "extern \"C\" const unsigned char ${sym}_end[];\n"
      "__asm__(\".section .rodata\\n.balign 16\\n.global ${sym}\\n${sym}:\\n"
      ".incbin \\\"${rfile}\\\"\\n.global ${sym}_end\\n${sym}_end:\\n.byte 0\\n.previous\\n\");\n")
    string(APPEND regs
      "static const CResourceRegistrar ${sym}_reg(\"${rtype}\", \"${rname}\", ${sym}, "
      "static_cast<size_t>(${sym}_end - ${sym}));\n")
    list(APPEND deps ${rfile})
    math(EXPR i "${i} + 3")
  endwhile()
  file(GENERATE OUTPUT ${gen} CONTENT "${body}\n${regs}")
  set_source_files_properties(${gen} PROPERTIES OBJECT_DEPENDS "${deps}" GENERATED TRUE)
  target_sources(${target} PRIVATE ${gen})
endfunction()

# On Windows the same files are the program's own Win32 resources, compiled
# by windres: the types and names as given (the pictures, PNG files, under
# PNG_BITMAP and PNG_ICON, which the system's picture types could not hold).
find_program(VORLANE_PYTHON NAMES python3 python)
function(vorlane_embed_win32_resources target)
  set(args ${ARGN})
  list(LENGTH args n)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  set(body "// Generated: resources of ${target}.\n")
  set(deps "")
  set(i 0)
  while(i LESS n)
    list(GET args ${i} rtype)
    math(EXPR j "${i} + 1")
    list(GET args ${j} rname)
    math(EXPR k "${i} + 2")
    list(GET args ${k} rfile)
    get_filename_component(rfile "${rfile}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(rtype STREQUAL "ICON")
      # Also the system's own icon resource, which the desktop, the Start
      # menu and the file's properties show (the PNG_ICON is the one the
      # windows draw).
      set(ico ${CMAKE_CURRENT_BINARY_DIR}/${target}_${rname}.ico)
      execute_process(COMMAND ${VORLANE_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/png_to_ico.py ${ico} ${rfile}
        RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${rfile}: no icon could be made of it")
      endif()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rfile})
      string(APPEND body "${rname} ICON \"${ico}\"\n")
    endif()
    if(rtype STREQUAL "BITMAP" OR rtype STREQUAL "ICON")
      set(rtype "PNG_${rtype}")
    endif()
    string(APPEND body "${rname} ${rtype} \"${rfile}\"\n")
    list(APPEND deps ${rfile})
    math(EXPR i "${i} + 3")
  endwhile()
  file(GENERATE OUTPUT ${gen} CONTENT "${body}")
  set_source_files_properties(${gen} PROPERTIES OBJECT_DEPENDS "${deps}" GENERATED TRUE)
  target_sources(${target} PRIVATE ${gen})
endfunction()

# The version block of a Windows program (ProductVersion, SpecialBuild), as
# file properties show it.
function(vorlane_version_resource target special)
  string(REPLACE "." "," commas "${PROJECT_VERSION}")
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  file(GENERATE OUTPUT ${gen} CONTENT "// Generated: version block of ${target}.
1 VERSIONINFO
FILEVERSION ${commas}
PRODUCTVERSION ${commas}
FILEFLAGS 0x20
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"040904b0\"
    BEGIN
      VALUE \"CompanyName\", \"Tarvell\"
      VALUE \"FileDescription\", \"${target}\"
      VALUE \"FileVersion\", \"${PROJECT_VERSION}\"
      VALUE \"InternalName\", \"${target}\"
      VALUE \"OriginalFilename\", \"${target}.exe\"
      VALUE \"ProductName\", \"${target}\"
      VALUE \"ProductVersion\", \"${PROJECT_VERSION}\"
      VALUE \"SpecialBuild\", \"${special}\"
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x409, 1200
  END
END
")
  target_sources(${target} PRIVATE ${gen})
endfunction()
