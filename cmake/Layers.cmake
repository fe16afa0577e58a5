# The layers of the tree, declared once, from the bottom up. A layer names
# the layers below it that it uses directly; what those use comes with them.
# vorlane_check_layers() fails the configure run when a target links one of
# a layer it may not use, names a layer declared later (an arrow pointing
# up), or belongs to no layer at all.
#
#   layer      | its targets                                   | uses
include(${CMAKE_CURRENT_LIST_DIR}/Variants.cmake)
list(TRANSFORM VORLANE_VARIANT_KEYS PREPEND firmware_ OUTPUT_VARIABLE _vorlane_firmware_sets)
string(JOIN " " _vorlane_firmware_sets ${_vorlane_firmware_sets})
string(JOIN " " _vorlane_wizard_programs ${VORLANE_VARIANT_PROGRAMS})
set(VORLANE_LAYERS
  "platform   | platform platform_ipc                         |"
  "ui         | ui ui_headless ui_qt ui_win32                 | platform"
  "foundation | foundation                                    | platform"
  "records    | records                                       | foundation"
  "mailbox    | transport_mailbox                             | foundation"
  "transport  | transport                                     | foundation mailbox"
  "link       | link                                          | records transport"
  "firmware   | ${_vorlane_firmware_sets}                     | platform"
  "wizard     | wizard_core wizard_resources wizard_terminal ${_vorlane_wizard_programs} | ui link firmware"
  "simulator  | simulator_core simulator_resources qylsim_app QylSim qylsim_makeicon qylsim_compareicon qylsim-pty | ui foundation mailbox"
  "tools      | vorlane-pack vorlane-fwgen vorlane-records vorlane_records_query | records"
  "station    | station_core vorlane-station              | ui transport")

# Folders whose targets are not layers of the product (they may use any).
set(VORLANE_LAYER_FREE_DIRS tests bench fuzz)

function(_vorlane_layer_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${sub})
    string(REGEX REPLACE "/.*" "" top "${rel}")
    # Sources from outside the tree (GoogleTest in a cross build) are no layer.
    if(NOT top IN_LIST VORLANE_LAYER_FREE_DIRS AND NOT top STREQUAL "..")
      _vorlane_layer_targets(${sub} more)
      list(APPEND targets ${more})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# vorlane_check_layers([ROOT dir]): checks every target under ROOT (default:
# the project's source folder).
function(vorlane_check_layers)
  cmake_parse_arguments(ARG "" "ROOT" "" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${PROJECT_SOURCE_DIR})
  endif()
  set(errors "")
  set(seen_layers "")
  foreach(row ${VORLANE_LAYERS})
    string(REPLACE "|" ";" cols "${row}")
    list(GET cols 0 layer)
    list(GET cols 1 members)
    list(GET cols 2 uses)
    string(STRIP "${layer}" layer)
    separate_arguments(members)
    separate_arguments(uses)
    set(allowed ${layer})
    foreach(u ${uses})
      if(NOT u IN_LIST seen_layers)
        string(APPEND errors "  layer ${layer} uses ${u}, which is not declared below it\n")
      else()
        list(APPEND allowed ${u} ${_allowed_${u}})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    set(_allowed_${layer} ${allowed})
    foreach(m ${members})
      set(_layer_of_${m} ${layer})
    endforeach()
    list(APPEND seen_layers ${layer})
  endforeach()

  _vorlane_layer_targets(${ARG_ROOT} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    if(NOT DEFINED _layer_of_${t})
      string(APPEND errors "  ${t} belongs to no layer (add it to VORLANE_LAYERS)\n")
      continue()
    endif()
    set(layer ${_layer_of_${t}})
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    list(REMOVE_DUPLICATES links)
    foreach(l ${links})
      if(NOT DEFINED _layer_of_${l})
        continue()  # a system or framework library
      endif()
      set(other ${_layer_of_${l}})
      if(NOT other IN_LIST _allowed_${layer})
        string(APPEND errors "  ${t} (${layer}) links ${l} (${other}), which ${layer} may not use\n")
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Layer check failed:\n${errors}")
  endif()
endfunction()
