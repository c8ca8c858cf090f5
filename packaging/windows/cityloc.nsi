; The Windows installer of cityloc, built by scripts/package-windows:
;   makensis -DVERSION=0.12 -DSTAGE=dir -DOUTFILE=setup.exe cityloc.nsi
; Per user: it needs no administrator, installs into the user's own
; programs folder, puts that folder on the user's PATH (through
; cityloc-path.exe, which never cuts a long PATH short) and registers an
; uninstaller that undoes all of it.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "cityloc ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\cityloc"
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\cityloc"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "cityloc"
  SetOutPath "$INSTDIR"
  File "${STAGE}\cityloc.exe"
  File /nonfatal "${STAGE}\cityloc-dump.exe"
  File "${STAGE}\cityloc-merge.exe"
  File /nonfatal "${STAGE}\cityloc-map.exe"
  File "${STAGE}\cityloc-path.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\*.1.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "cityloc ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ExecWait '"$INSTDIR\cityloc-path.exe" add "$INSTDIR"' $0
  StrCmp $0 0 +2
    DetailPrint "The folder could not be put on your PATH: add $INSTDIR yourself."
SectionEnd

Section "Uninstall"
  ExecWait '"$INSTDIR\cityloc-path.exe" remove "$INSTDIR"' $0
  StrCmp $0 0 +2
    DetailPrint "Take $INSTDIR off your PATH yourself."
  Delete "$INSTDIR\cityloc.exe"
  Delete "$INSTDIR\cityloc-dump.exe"
  Delete "$INSTDIR\cityloc-merge.exe"
  Delete "$INSTDIR\cityloc-map.exe"
  Delete "$INSTDIR\cityloc-path.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\*.1.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
