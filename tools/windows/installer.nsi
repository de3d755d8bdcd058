; The installer of the Windows program: 64-bit, per user (the default, no
; administrator needed) or per machine (/AllUsers, or chosen on its page),
; with a Start-menu entry carrying the program's icon and an uninstaller.
; makensis -DPRODUCT=... -DCOMPANY=... -DPROGRAM_NAME=... -DVERSION=...
;   -DVERSION_QUAD=... -DSOURCE_DIR=... -DFILE_LIST=... -DOUTFILE=... -DICON=...
;   -DDESCRIBE=describe_uninstaller.sh [-DSIGN=sign.sh] installer.nsi
; FILE_LIST: Delete and RMDir lines for every file and folder of SOURCE_DIR.
; DESCRIBE: the script that gives the uninstaller its own file description.
; SIGN: the script that signs the installer and the uninstaller it carries.
;
; Over an install of the product (the same install mode's uninstall entry)
; the installer first waits until the program there is closed, then has
; that install's own uninstaller remove exactly the files it installed, so
; that nothing of the old version stays beside the new one. A version that
; is not newer than the installed one is installed only when the bidder
; agrees; silently, only with /Reinstall. Exit code 2: nothing was changed.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define PROGRAM "${PROGRAM_NAME}.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PROGRAM_NAME}"
; What Qt's file dialog keeps for the program (its last folder and view).
!define QT_FILE_DIALOG_KEY "Software\QtProject\OrganizationDefaults\FileDialog"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "encrypted_packer_v2"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include WordFunc.nsh

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} 安装"
UninstallCaption "${PRODUCT} ${VERSION} 卸载"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"

; The installer's and the uninstaller's own version resource.
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "© ${COMPANY}"

!ifdef SIGN
  !finalize 'bash "${SIGN}" "%1"'
  !uninstfinalize 'bash "${DESCRIBE}" "%1" && bash "${SIGN}" "%1"'
!else
  !uninstfinalize 'bash "${DESCRIBE}" "%1"'
!endif

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

; A running program's files cannot be replaced or removed, and a copy
; over it would leave the old program with the new files: the installer
; and the uninstaller wait until the bidder has closed the program of the
; folder on the stack (silently: ten seconds, then they give up, exit code
; 2, nothing changed). Windows refuses to open a running program for
; writing.
!macro WAIT_FOR_PROGRAM_CLOSED PREFIX ACTION
Function ${PREFIX}WaitForProgramClosed
  Exch $0
  Push $1
  Push $2
  StrCpy $1 0
  retry:
    IfFileExists "$0\${PROGRAM}" 0 closed
    ClearErrors
    FileOpen $2 "$0\${PROGRAM}" a
    IfErrors in_use
    FileClose $2
  closed:
    Pop $2
    Pop $1
    Pop $0
    Return
  in_use:
    IfSilent 0 ask
      IntOp $1 $1 + 1
      IntCmp $1 20 0 0 give_up
      Sleep 500
      Goto retry
    ask:
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} 正在运行。请先关闭它，再按“重试”继续${ACTION}。" IDRETRY retry
    give_up:
      SetErrorLevel 2
      Quit
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_CLOSED "" "安装"
!insertmacro WAIT_FOR_PROGRAM_CLOSED "un." "卸载"

; The same or an older version over a newer one: only when the bidder
; says so, or silently with /Reinstall.
Function CheckInstalledVersion
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  StrCmp $0 "" done
  ${VersionCompare} "${VERSION}" "$0" $1
  StrCmp $1 1 done
  ${GetParameters} $2
  ClearErrors
  ${GetOptions} $2 "/Reinstall" $3
  IfErrors 0 done
  IfSilent refuse
  StrCmp $1 0 same
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "已安装的 ${PRODUCT} $0 比本安装程序的版本 ${VERSION} 新。$\r$\n是否仍要安装较旧的版本 ${VERSION}？" IDYES done
    Goto refuse
  same:
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "${PRODUCT} ${VERSION} 已经安装。$\r$\n是否重新安装？" IDYES done
  refuse:
    SetErrorLevel 2
    Quit
  done:
FunctionEnd

; The installed version's own uninstaller removes what it installed, run in
; place so that its exit code is its outcome; it cannot remove itself
; there, so its file and its folder go here once it has ended.
Function RemoveInstalledVersion
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $0 "" done
  IfFileExists "$0\uninstall.exe" 0 done
  Push $0
  Call WaitForProgramClosed
  ClearErrors
  ExecWait '"$0\uninstall.exe" /S /$MultiUser.InstallMode /Upgrade _?=$0' $1
  IfErrors failed
  StrCmp $1 0 0 failed
  Delete "$0\uninstall.exe"
  RMDir "$0"
  Goto done
  failed:
    IfSilent +2
      MessageBox MB_OK|MB_ICONSTOP "无法卸载已安装的 ${PRODUCT}（$0），安装已取消。"
    SetErrorLevel 2
    Quit
  done:
FunctionEnd

Function un.onInit
  ; The copy that removes an uninstaller run in place (see the Uninstall
  ; section): once that uninstaller has ended (at most half a minute), its
  ; file and its folder go.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RemoveFolder" $1
  IfErrors uninstall
    StrCpy $1 0
    again:
      Delete "$INSTDIR\uninstall.exe"
      IfFileExists "$INSTDIR\uninstall.exe" 0 gone
      IntOp $1 $1 + 1
      IntCmp $1 60 gone
      Sleep 500
      Goto again
    gone:
      RMDir "$INSTDIR"
      SetErrorLevel 0
      Quit
  uninstall:
  !insertmacro MULTIUSER_UNINIT
  Push $INSTDIR
  Call un.WaitForProgramClosed
FunctionEnd

Section "Install"
  ; After the pages: the install mode, and with it the registry hive of
  ; the installed version, and the folder are chosen now.
  Call CheckInstalledVersion
  Push $INSTDIR
  Call WaitForProgramClosed
  Call RemoveInstalledVersion
  SetOutPath "$INSTDIR"
  File /r "${SOURCE_DIR}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; A shortcut works in the output path of the moment it is made: the
  ; user's Documents, where the bidder's files are. A machine-wide one
  ; cannot name each user's; the program turns its dialogs there itself.
  StrCmp $MultiUser.InstallMode "AllUsers" +2
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\qelto.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qelto.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  ; Run in place, the silent uninstaller's exit code is its outcome (NSIS
  ; runs an uninstaller from a copy of itself otherwise, and the copy's
  ; exit code reaches no one).
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S _?=$INSTDIR'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; Only what the installer put there: the folder may have been chosen
  ; where other files lie.
  !include "${FILE_LIST}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; Replaced by a newer version (/Upgrade): the installer removes this
  ; uninstaller once it has ended, and the bidder's settings stay.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/Upgrade" $1
  IfErrors 0 upgraded
  Delete "$INSTDIR\uninstall.exe"
  ; Run in place (QuietUninstallString), this uninstaller is the running
  ; program, whose file Windows does not remove: a copy of it in the
  ; temporary folder removes the file and the folder once this process has
  ; ended, as NSIS's own copy of an uninstaller run otherwise would. The
  ; copy stays in the temporary folder, as NSIS's own does.
  IfFileExists "$INSTDIR\uninstall.exe" 0 removed
    GetTempFileName $2
    Delete $2
    CopyFiles /SILENT "$INSTDIR\uninstall.exe" "$2.exe"
    Exec '"$2.exe" /RemoveFolder _?=$INSTDIR'
  removed:
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${QT_FILE_DIALOG_KEY}"
  DeleteRegKey /ifempty HKCU "Software\QtProject\OrganizationDefaults"
  DeleteRegKey /ifempty HKCU "Software\QtProject"
  upgraded:
SectionEnd
