# The Windows installer (NSIS): bin/VorlaneSetup.exe from the programs,
# the help and the tools of this build.
find_program(VORLANE_MAKENSIS makensis)
if(NOT VORLANE_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer")
  return()
endif()
set(VORLANE_SETUP ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/VorlaneSetup.exe)
set(programs ${VORLANE_VARIANT_PROGRAMS} QylSim vorlane-pack vorlane-fwgen vorlane-records)
# The wizards' lines of the script, one per variant.
set(VORLANE_NSIS_FILES "")
set(VORLANE_NSIS_SHORTCUTS "")
set(VORLANE_NSIS_DELETES "")
foreach(key ${VORLANE_VARIANT_KEYS})
  set(exe "${VORLANE_VARIANT_${key}_PROGRAM}.exe")
  string(APPEND VORLANE_NSIS_FILES "  File \"\${BIN}\\${exe}\"\n")
  string(APPEND VORLANE_NSIS_SHORTCUTS
    "  CreateShortcut \"$SMPROGRAMS\\\${PRODUCT}\\${VORLANE_VARIANT_${key}_LABEL}.lnk\" \"$INSTDIR\\${exe}\"\n")
  string(APPEND VORLANE_NSIS_DELETES "  Delete \"$INSTDIR\\${exe}\"\n")
endforeach()
set(VORLANE_NSIS_SCRIPT ${CMAKE_BINARY_DIR}/packaging/windows/Setup.nsi)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/Setup.nsi.in ${VORLANE_NSIS_SCRIPT} @ONLY)
add_custom_command(OUTPUT ${VORLANE_SETUP}
  COMMAND ${VORLANE_MAKENSIS} -V2 -DBIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY} -DVERSION=${PROJECT_VERSION}
          -DOUT=${VORLANE_SETUP} ${VORLANE_NSIS_SCRIPT}
  DEPENDS ${programs} wizard_help ${VORLANE_NSIS_SCRIPT}
  COMMENT "Windows installer"
  VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${VORLANE_SETUP})
