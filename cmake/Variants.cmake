# The wizard variants, declared once. Everything per variant is made from
# this list: the programs (wizard/CMakeLists.txt), their firmware sets
# (firmware/), the layer rows (Layers.cmake), the install rules
# (Install.cmake) and the Windows installer's entries (WindowsInstaller.cmake).
#
#   key | program    | descriptor (wizard/Variant.cpp) | Start-menu entry
set(VORLANE_VARIANTS
  "fyx | VorlaneFyx | g_VariantFyx | Tarvell Flash Download Wizard (Fyx)"  # variant two
  "qor | VorlaneQor | g_VariantQor | Tarvell Flash Download Wizard (Qor)")  # variant one
# A new variant is one row here, its descriptor in wizard/Variant.cpp, its
# version tables in firmware/<key>/, its manual page and desktop entry in
# packaging/.

# Each row's fields as VORLANE_VARIANT_<key>_PROGRAM, _DESCRIPTOR, _LABEL and
# _FUNCTION (the key capitalised: FindFirmware<Function> in firmware/);
# the keys in VORLANE_VARIANT_KEYS, the programs in VORLANE_VARIANT_PROGRAMS.
set(VORLANE_VARIANT_KEYS "")
set(VORLANE_VARIANT_PROGRAMS "")
foreach(row ${VORLANE_VARIANTS})
  string(REPLACE "|" ";" cols "${row}")
  list(TRANSFORM cols STRIP)
  list(GET cols 0 key)
  list(GET cols 1 program)
  list(GET cols 2 descriptor)
  list(GET cols 3 label)
  string(SUBSTRING ${key} 0 1 first)
  string(SUBSTRING ${key} 1 -1 rest)
  string(TOUPPER ${first} first)
  list(APPEND VORLANE_VARIANT_KEYS ${key})
  list(APPEND VORLANE_VARIANT_PROGRAMS ${program})
  set(VORLANE_VARIANT_${key}_PROGRAM ${program})
  set(VORLANE_VARIANT_${key}_DESCRIPTOR ${descriptor})
  set(VORLANE_VARIANT_${key}_LABEL "${label}")
  set(VORLANE_VARIANT_${key}_FUNCTION ${first}${rest})
endforeach()
