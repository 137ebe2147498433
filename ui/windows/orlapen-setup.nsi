; The Windows setup program: a per-user install of orlapen.exe and orlapen-cli.exe, no
; administrator prompt, so that the program can replace itself when it updates. Made by
; build-windows/make-setup.sh (from ui/windows/make-setup.sh.in, see Setup.cmake), which runs
;   makensis -DPROGRAM=orlapen.exe -DCLI=orlapen-cli.exe -DTAG=v20170506 -DVERSION=2017.5.6.0 -DTARGET=x86-unicode
;            -DICON=orlapen.ico -DOUTFILE=orlapen-setup-v20170506.exe orlapen-setup.nsi
; Silent with /S, both ways. Uninstalling removes the user's daily study runs, which would start a
; program no longer there, and keeps what belongs to the user rather than to the program: the
; remembered account (%APPDATA%\Orlapen), the run logs (%LOCALAPPDATA%\Orlapen) and the stored
; passwords (Credential Manager).

Unicode true
; The setup is of the programs' own kind: the published one is 32-bit (x86-unicode) around the
; 32-bit programs, and starts on every Windows PC, 32-bit Windows 7 included; the 64-bit build's
; setup (amd64-unicode) is its tests'.
Target ${TARGET}
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"

!define APP "Orlapen"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${TAG}"
VIAddVersionKey /LANG=0 "ProductVersion" "${TAG}"
VIAddVersionKey /LANG=0 "CompanyName" "${APP}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${APP}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\orlapen.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The texts follow the system's language: Chinese, English where the system's is English, and
; Chinese (the first) for any other.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Section "Orlapen"
    SetOutPath "$INSTDIR"
    File "/oname=orlapen.exe" "${PROGRAM}"
    File "/oname=orlapen-cli.exe" "${CLI}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut starts the program in its own folder.
    CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\orlapen.exe" "" "$INSTDIR\orlapen.exe" 0

    ; The user's own entry under "Apps & features" (Programs and Features on Windows 7).
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orlapen.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${TAG}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; The user's daily runs first (the tasks "Orlapen SID ACCOUNT" of this user's SID in the Task
    ; Scheduler's root folder, and those an earlier release left in its folder \Orlapen; other
    ; users' stay), while the console program that removes them is there; nsExec starts it
    ; without a console window. A run that cannot be removed does not stop the uninstall.
    nsExec::Exec '"$INSTDIR\orlapen-cli.exe" --unschedule-all'
    Pop $0
    ; The programs, and what an update may have left beside them (the previous program, a download).
    Delete "$INSTDIR\orlapen.exe"
    Delete "$INSTDIR\orlapen.exe.old"
    Delete "$INSTDIR\orlapen.exe.tmp"
    Delete "$INSTDIR\orlapen-cli.exe"
    Delete "$INSTDIR\orlapen-cli.exe.old"
    Delete "$INSTDIR\orlapen-cli.exe.tmp"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: a folder the user chose may hold files of the user's.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${APP}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
