# The Windows installer (NSIS): bin/VorlaneSetup.exe from the programs,
# the help and the tools of this build.
find_program(VORLANE_MAKENSIS makensis)
if(NOT VORLANE_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer")
  return()
endif()
set(VORLANE_SETUP ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/VorlaneSetup.exe)
set(programs VorlaneFyx VorlaneQor QylSim vorlane-pack vorlane-fwgen vorlane-records)
add_custom_command(OUTPUT ${VORLANE_SETUP}
  COMMAND ${VORLANE_MAKENSIS} -V2 -DBIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY} -DVERSION=${PROJECT_VERSION}
          -DOUT=${VORLANE_SETUP} ${PROJECT_SOURCE_DIR}/packaging/windows/Setup.nsi
  DEPENDS ${programs} wizard_help ${PROJECT_SOURCE_DIR}/packaging/windows/Setup.nsi
  COMMENT "Windows installer"
  VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${VORLANE_SETUP})
