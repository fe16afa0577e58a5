# The installed layout. Programs go to <prefix>/bin and find what they read
# in <prefix>/share/vorlane from their own folder (bin/../share/vorlane), so
# the layout is fixed relative to the prefix and any prefix works; the build
# tree mirrors it with everything in build/bin.
set(VORLANE_INSTALL_BINDIR bin)
set(VORLANE_INSTALL_DATADIR share/vorlane)
set(VORLANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# Programs (some folders may not build in every configuration) with one
# manual page each, compressed as Debian expects.
set(VORLANE_PROGRAMS ${VORLANE_VARIANT_PROGRAMS} QylSim qylsim-pty vorlane-pack vorlane-records)
set(vorlane_man_pages "")
foreach(program ${VORLANE_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${VORLANE_INSTALL_BINDIR})
    set(page ${VORLANE_PACKAGING_DIR}/man/${program}.1)
    set(gz ${CMAKE_BINARY_DIR}/packaging/man/${program}.1.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/man
      COMMAND gzip -9 -n -c ${page} > ${gz}
      DEPENDS ${page}
      COMMENT "Compressing the manual page of ${program}")
    list(APPEND vorlane_man_pages ${gz})
    install(FILES ${gz} DESTINATION share/man/man1)
  endif()
endforeach()
if(vorlane_man_pages)
  add_custom_target(vorlane_man_pages ALL DEPENDS ${vorlane_man_pages})
endif()

# Help topics (the help window opens topic<id>.html) and the pictures.
if(EXISTS ${PROJECT_SOURCE_DIR}/wizard/help)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/wizard/help/
    DESTINATION ${VORLANE_INSTALL_DATADIR}/help
    FILES_MATCHING PATTERN "*.html")
endif()
file(GLOB vorlane_pictures ${PROJECT_SOURCE_DIR}/wizard/resources/*.png)
if(vorlane_pictures)
  install(FILES ${vorlane_pictures} DESTINATION ${VORLANE_INSTALL_DATADIR}/pictures)
endif()

# Desktop entries and icons of the window programs.
set(vorlane_any_wizard FALSE)
foreach(program ${VORLANE_VARIANT_PROGRAMS} QylSim)
  if(TARGET ${program})
    install(FILES ${VORLANE_PACKAGING_DIR}/desktop/${program}.desktop DESTINATION share/applications)
    if(NOT program STREQUAL QylSim)
      set(vorlane_any_wizard TRUE)
    endif()
  endif()
endforeach()
if(vorlane_any_wizard)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${VORLANE_PACKAGING_DIR}/icons/${size}x${size}/vorlane.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
# The simulator draws its icon at build time.
if(TARGET QylSim AND TARGET qylsim_icon)
  foreach(size 32 64 256)
    install(FILES ${CMAKE_BINARY_DIR}/simulator/app/qylsim_icon${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME qylsim.png)
  endforeach()
endif()

include(Packaging)
