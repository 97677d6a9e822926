; The Windows installer, made by scripts/windows:
;   makensis -DVERSION=1.0 -DSTAGE=<staged folder> -DOUTFILE=<setup.exe> -DICON=<quorvel.ico> quorvel.nsi
; It copies the staged folder (both programs, their DLLs and Qt's plugins, the
; sample portal and its videos), adds a Start-menu entry for the window and
; one for a console in the folder, and an uninstaller. /S installs silently,
; /D=<folder> chooses the folder.
Unicode true
; The 64-bit stub: the programs are 64-bit, and 64-bit Windows (or wine
; without its 32-bit half) starts it as it is.
Target amd64-unicode

!include "MUI2.nsh"

Name "Quorvel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quorvel"
InstallDirRegKey HKLM "Software\Quorvel" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Section "Quorvel"
    SetRegView 64
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "Software\Quorvel" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quorvel"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvel.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\Quorvel"
    CreateShortcut "$SMPROGRAMS\Quorvel\Quorvel.lnk" "$INSTDIR\quorvel.exe" "" "$INSTDIR\quorvel.exe" 0
    ; The command line: a console opened in the programs' folder.
    CreateShortcut "$SMPROGRAMS\Quorvel\Quorvel 命令行.lnk" "$SYSDIR\cmd.exe" '/k cd /d "$INSTDIR" && quorvel-cli.exe --help' "$INSTDIR\quorvel-cli.exe" 0
    CreateShortcut "$SMPROGRAMS\Quorvel\卸载 Quorvel.lnk" "$INSTDIR\uninstall.exe"
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    RMDir /r "$SMPROGRAMS\Quorvel"
    ; Only what the installer put there: the downloads are never in it.
    RMDir /r "$INSTDIR\plugins"
    RMDir /r "$INSTDIR\sample"
    Delete "$INSTDIR\*.exe"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\qt.conf"
    Delete "$INSTDIR\LICENSE.txt"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Quorvel"
SectionEnd
