; The per-user installer of KettrinLite.: no administrator rights, the
; program in %LOCALAPPDATA%\Programs\KettrinLite, a Start menu shortcut and
; the uninstall entry under HKCU. Built by packaging/windows/make-installer,
; which defines VERSION, VERSION4 (four numbers), STAGE (the folder of the
; files to install) and OUTFILE.
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include WinMessages.nsh

!define PRODUCT "KettrinLite."
!define PUBLISHER "Tavrin developers"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KettrinLite"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; The program's value under both (shell/run_at_start.h).
!define RUN_VALUE "KettrinLite"
!define SHORTCUT "$SMPROGRAMS\KettrinLite.lnk"
; The program's main window (its form's class).
!define MAIN_CLASS "TMainForm"
!define ENDSESSION_CLOSEAPP 0x00000001

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\KettrinLite"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${STAGE}\main.ico"
!define MUI_UNICON "${STAGE}\main.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(StartAfter)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartUnlessRunning
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first is used where the user's language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
!include "texts.nsh"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "${PRODUCT} ${VERSION} セットアップ"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

; 1 when the installed program was running and was ended for the install.
Var WasRunning

; Ends the installed copy of the program when it runs, as Windows asks a
; program that an installer must close: it saves its store and settings,
; removes its icon and ends. A copy running from another folder is left
; alone (it holds none of these files). Aborts when the program refuses
; or does not end.
!macro CLOSE_RUNNING UN
Function ${UN}CloseRunning
  StrCpy $WasRunning 0
  FindWindow $0 "${MAIN_CLASS}"
  ${If} $0 == 0
    Return
  ${EndIf}
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
  ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
  System::Call 'kernel32::OpenProcess(i 0x00101000, i 0, i r1) p .r2'
  ${If} $2 = 0
    Return
  ${EndIf}
  System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r3, *i ${NSIS_MAX_STRLEN})'
  ${If} $3 != "$INSTDIR\Tavrin.exe"
    System::Call 'kernel32::CloseHandle(p r2)'
    Return
  ${EndIf}
  DetailPrint "${PRODUCT}: $3"
  SendMessage $0 ${WM_QUERYENDSESSION} 0 ${ENDSESSION_CLOSEAPP} $4 /TIMEOUT=30000
  ${If} $4 == 0
    System::Call 'kernel32::CloseHandle(p r2)'
    MessageBox MB_OK|MB_ICONSTOP "$(RunningRefused)" /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
  SendMessage $0 ${WM_ENDSESSION} 1 ${ENDSESSION_CLOSEAPP} $4 /TIMEOUT=30000
  System::Call 'kernel32::WaitForSingleObject(p r2, i 30000) i .r5'
  System::Call 'kernel32::CloseHandle(p r2)'
  ${If} $5 != 0
    MessageBox MB_OK|MB_ICONSTOP "$(RunningStays)" /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
  StrCpy $WasRunning 1
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Function StartUnlessRunning
  FindWindow $0 "${MAIN_CLASS}"
  ${If} $0 == 0
    Exec '"$INSTDIR\Tavrin.exe"'
  ${EndIf}
FunctionEnd

Section "-${PRODUCT}" SecProgram
  SetOutPath "$INSTDIR"
  Call CloseRunning
  File "${STAGE}\Tavrin.exe"
  File "${STAGE}\tavrin-cli.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\Tavrin.exe" "" "$INSTDIR\Tavrin.exe" 0 SW_SHOWNORMAL "" "$(ShortcutComment)"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\Tavrin.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ; In KiB, as the installed files take (the store and settings are the user's).
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0

  ; The program ended for the upgrade runs again, the new one.
  ${If} $WasRunning == 1
    Exec '"$INSTDIR\Tavrin.exe"'
  ${EndIf}
SectionEnd

; The user's files of the program in a folder (a store kept aside and its
; backup and lock among them).
!macro REMOVE_USER_FILES FOLDER
  Delete "${FOLDER}\Tavrin.ini"
  Delete "${FOLDER}\Tavrin.dat"
  Delete "${FOLDER}\Tavrin.dat.bak"
  Delete "${FOLDER}\Tavrin.dat.lock"
  Delete "${FOLDER}\Tavrin.dat.new"
  Delete "${FOLDER}\Tavrin.dat.new.bak"
  Delete "${FOLDER}\Tavrin.dat.new.lock"
!macroend

Section "Uninstall"
  Call un.CloseRunning
  ; Kept unless the user says otherwise (and always with /S): the store
  ; holds the user's keys, which no installer gave.
  StrCpy $1 0
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(RemoveUserFiles)" /SD IDNO IDNO +2
  StrCpy $1 1

  Delete "$INSTDIR\Tavrin.exe"
  Delete "$INSTDIR\tavrin-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  Delete "${SHORTCUT}"

  ; Starting with Windows, and the user's choice about it beside it: only
  ; when the value starts this copy (or is gone), never a copy elsewhere.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == ""
  ${OrIf} $0 == '"$INSTDIR\Tavrin.exe"'
  ${OrIf} $0 == "$INSTDIR\Tavrin.exe"
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    DeleteRegValue HKCU "${APPROVED_KEY}" "${RUN_VALUE}"
  ${EndIf}

  ${If} $1 == 1
    !insertmacro REMOVE_USER_FILES "$INSTDIR"
    !insertmacro REMOVE_USER_FILES "$APPDATA\KettrinLite"
    RMDir "$APPDATA\KettrinLite"
  ${EndIf}
  ; Only when empty: the user's files stay where the program kept them.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
