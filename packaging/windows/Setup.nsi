; The Windows installer: both wizards, the simulator, the help and the
; tools in Program Files, Start-menu entries and an uninstaller that takes
; all of it away again. Built by makensis from the cross build's bin folder:
;   makensis -DBIN=<bin> -DVERSION=<x.y.z.w> -DOUT=<setup.exe> Setup.nsi
Unicode true
; 64-bit like the programs (and Wine without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
!define PRODUCT "Tarvell Vorlane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TarvellVorlane"

Name "${PRODUCT}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\Tarvell\Vorlane"
RequestExecutionLevel admin
ShowInstDetails show
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Tarvell"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" "Tarvell"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Programs"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BIN}\VorlaneFyx.exe"
  File "${BIN}\VorlaneQor.exe"
  File "${BIN}\QylSim.exe"
  File "${BIN}\vorlane-pack.exe"
  File "${BIN}\vorlane-fwgen.exe"
  File "${BIN}\vorlane-records.exe"
  SetOutPath "$INSTDIR\help"
  File "${BIN}\help\*.*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Tarvell Flash Download Wizard (Fyx).lnk" "$INSTDIR\VorlaneFyx.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Tarvell Flash Download Wizard (Qor).lnk" "$INSTDIR\VorlaneQor.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\QylSim.lnk" "$INSTDIR\QylSim.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Help.lnk" "$INSTDIR\help\topic98.html"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tarvell"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\VorlaneFyx.exe"
  Delete "$INSTDIR\VorlaneQor.exe"
  Delete "$INSTDIR\QylSim.exe"
  Delete "$INSTDIR\vorlane-pack.exe"
  Delete "$INSTDIR\vorlane-fwgen.exe"
  Delete "$INSTDIR\vorlane-records.exe"
  RMDir /r "$INSTDIR\help"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$INSTDIR\.."
  RMDir /r "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
