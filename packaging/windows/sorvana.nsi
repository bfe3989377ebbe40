; Installer of the Windows folder: the program under Program Files, Start-menu entries in both
; languages, an uninstaller registered with Windows, App Paths and "Open with" entries.
;   makensis -DVERSION=2.0.0.0 -DSOURCE=folder -DICON=.ico -DLICENSE=notice.txt
;            -DFILES=files.nsh -DOUTFILE=setup.exe sorvana.nsi
; FILES is the explicit list of the package's files and folders (written by
; scripts/build-windows.sh package) as the macros INSTALL_FILES, DELETE_FILES and
; REMOVE_FOLDERS: the uninstaller removes those and nothing else, and a folder only when it is
; empty then.
; Exit codes of a silent run: 2 the folder holds other files, 3 Sorvana is running, 4 files
; could not be removed (the uninstaller and its entry are kept), 5 the earlier installation
; could not be removed.
Unicode true
; A 64-bit installer for the 64-bit program (it also runs where no 32-bit layer is installed).
Target amd64-unicode

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Name "Sorvana"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Sorvana"
; An earlier installation's folder is offered instead (/D= still chooses).
InstallDirRegKey HKLM "Software\Brenholt\Sorvana" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Sorvana ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Sorvana"
VIAddVersionKey /LANG=0 "CompanyName" "Brenholt"
VIAddVersionKey /LANG=0 "FileDescription" "Sorvana Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "GPL-3.0-or-later"

!define PRODUCT_KEY "Software\Brenholt\Sorvana"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvana"
!define APP_PATHS "Software\Microsoft\Windows\CurrentVersion\App Paths"
!define APPLICATION_KEY "Software\Classes\Applications\sorvana.exe"
; Held by sorvana.exe while it runs (app/windows_process.cpp).
!define RUNNING_MARK "Brenholt.Sorvana.Running"
; The audio types offered "Open with" Sorvana; the defaults stay as they are.
!macro FOR_EACH_AUDIO_TYPE m
  !insertmacro ${m} .wav
  !insertmacro ${m} .mp3
  !insertmacro ${m} .flac
  !insertmacro ${m} .ogg
  !insertmacro ${m} .oga
  !insertmacro ${m} .opus
  !insertmacro ${m} .m4a
  !insertmacro ${m} .aac
  !insertmacro ${m} .aif
  !insertmacro ${m} .aiff
  !insertmacro ${m} .wv
  !insertmacro ${m} .ape
  !insertmacro ${m} .wma
  !insertmacro ${m} .ac3
  !insertmacro ${m} .amr
!macroend
!macro OPEN_WITH ext
  WriteRegStr HKLM "Software\Classes\${ext}\OpenWithList\sorvana.exe" "" ""
  WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" "${ext}" ""
!macroend
!macro NO_OPEN_WITH ext
  DeleteRegKey HKLM "Software\Classes\${ext}\OpenWithList\sorvana.exe"
!macroend
!include "${FILES}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the default where the system's language is neither.
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

LangString FolderInUse ${LANG_JAPANESE} "このフォルダーには他のファイルがあります。$\r$\n$INSTDIR$\r$\n$\r$\nアンインストールでそれらを消さないよう、空のフォルダーか新しいフォルダーを選んでください。"
LangString FolderInUse ${LANG_ENGLISH} "This folder already holds other files:$\r$\n$INSTDIR$\r$\n$\r$\nChoose an empty or a new folder, so that uninstalling never touches them."
LangString Running ${LANG_JAPANESE} "Sorvana が実行中です。Sorvana を終了してから「再試行」を押してください。"
LangString Running ${LANG_ENGLISH} "Sorvana is running. Close Sorvana, then press Retry."
LangString ReplaceOld ${LANG_JAPANESE} "Sorvana は既に次のフォルダーにインストールされています。$\r$\n$OldDir$\r$\n$\r$\nそのインストールを先にアンインストールします。"
LangString ReplaceOld ${LANG_ENGLISH} "Sorvana is already installed in:$\r$\n$OldDir$\r$\n$\r$\nThat installation is uninstalled first."
LangString OldFailed ${LANG_JAPANESE} "既存のインストールをアンインストールできませんでした: $OldDir"
LangString OldFailed ${LANG_ENGLISH} "The existing installation could not be uninstalled: $OldDir"
LangString NotRemoved ${LANG_JAPANESE} "一部のファイルを削除できませんでした。Sorvana を終了してから、もう一度アンインストールしてください。"
LangString NotRemoved ${LANG_ENGLISH} "Some files could not be removed. Close Sorvana and uninstall again."
LangString EnglishShortcut ${LANG_JAPANESE} "Sorvana (English)"
LangString EnglishShortcut ${LANG_ENGLISH} "Sorvana (English)"

Var OldDir

; Waits for the program to be closed (Retry) or ends the setup (Cancel, or at once when silent).
!macro WAIT_UNTIL_CLOSED un
Function ${un}WaitUntilClosed
  retry:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MARK}") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      ${If} ${Silent}
        SetErrorLevel 3
        Quit
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" IDRETRY retry
      Quit
    ${EndIf}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

; $0 = 1 when $INSTDIR may be installed into: new, empty, or the earlier installation's folder.
Function FolderAcceptable
  StrCpy $0 1
  ${If} $OldDir != ""
  ${AndIf} $OldDir == $INSTDIR
    Return
  ${EndIf}
  ClearErrors
  FindFirst $1 $2 "$INSTDIR\*.*"
  ${DoUntil} ${Errors}
    ${If} $2 != "."
    ${AndIf} $2 != ".."
    ${AndIf} $2 != ""
      StrCpy $0 0
      ${Break}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
FunctionEnd

Function .onInit
  SetRegView 64
  Call WaitUntilClosed
  ReadRegStr $OldDir HKLM "${PRODUCT_KEY}" "InstallDir"
  ${IfNot} ${FileExists} "$OldDir\uninstall.exe"
    StrCpy $OldDir ""
  ${EndIf}
  ${If} ${Silent}
    Call FolderAcceptable
    ${If} $0 = 0
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Function DirectoryLeave
  Call FolderAcceptable
  ${If} $0 = 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FolderInUse)"
    Abort
  ${EndIf}
  ${If} $OldDir != ""
  ${AndIf} $OldDir != $INSTDIR
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(ReplaceOld)" IDOK +2
    Abort
  ${EndIf}
FunctionEnd

; The earlier installation goes first, by its own uninstaller, run in place and waited for: one
; entry, one set of shortcuts, and files the new version no longer has are not left behind.
Function RemoveEarlierInstallation
  ${If} $OldDir == ""
    Return
  ${EndIf}
  ; An uninstaller without the file list (earlier setups) removes its whole folder: instead, the
  ; package's files are removed from there here, with that uninstaller and its entries.
  ReadRegDWORD $0 HKLM "${PRODUCT_KEY}" "FileList"
  ${If} $0 <> 1
    StrCpy $1 $INSTDIR
    StrCpy $INSTDIR $OldDir
    ClearErrors
    !insertmacro DELETE_FILES
    ${If} ${Errors}
      StrCpy $INSTDIR $1
      ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONSTOP "$(OldFailed)"
      ${EndIf}
      SetErrorLevel 5
      Quit
    ${EndIf}
    !insertmacro REMOVE_FOLDERS
    Delete "$OldDir\uninstall.exe"
    RMDir "$OldDir"
    StrCpy $INSTDIR $1
    Delete "$SMPROGRAMS\Sorvana.lnk" ; the earlier setups' entry, in the installing user's menu
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Return
  ${EndIf}
  ClearErrors
  ExecWait '"$OldDir\uninstall.exe" /S _?=$OldDir' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    ${IfNot} ${Silent}
      MessageBox MB_OK|MB_ICONSTOP "$(OldFailed)"
    ${EndIf}
    SetErrorLevel 5
    Quit
  ${EndIf}
  ; Run in place, it cannot remove itself.
  Delete "$OldDir\uninstall.exe"
  RMDir "$OldDir"
FunctionEnd

Section "Sorvana"
  SetRegView 64
  Call RemoveEarlierInstallation
  !insertmacro INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  ; The shortcuts start in the user's profile, where the file dialogs may write.
  SetOutPath "$PROFILE"
  CreateShortCut "$SMPROGRAMS\Sorvana.lnk" "$INSTDIR\sorvana.exe" "" "$INSTDIR\sorvana.exe" 0
  CreateShortCut "$SMPROGRAMS\$(EnglishShortcut).lnk" "$INSTDIR\sorvana.exe" "--lang en" \
    "$INSTDIR\sorvana.exe" 0

  WriteRegStr HKLM "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
  ; Its uninstaller removes the listed files only (see RemoveEarlierInstallation).
  WriteRegDWORD HKLM "${PRODUCT_KEY}" "FileList" 1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Sorvana"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brenholt"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sorvana.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  WriteRegStr HKLM "${APP_PATHS}\sorvana.exe" "" "$INSTDIR\sorvana.exe"
  WriteRegStr HKLM "${APP_PATHS}\sorvana.exe" "Path" "$INSTDIR"
  WriteRegStr HKLM "${APP_PATHS}\sorvana-analyze.exe" "" "$INSTDIR\sorvana-analyze.exe"
  WriteRegStr HKLM "${APP_PATHS}\sorvana-analyze.exe" "Path" "$INSTDIR"

  WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "Sorvana"
  WriteRegStr HKLM "${APPLICATION_KEY}\DefaultIcon" "" "$INSTDIR\sorvana.exe,0"
  WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\sorvana.exe" "%1"'
  !insertmacro FOR_EACH_AUDIO_TYPE OPEN_WITH
SectionEnd

; The user's settings (HKCU\Software\Brenholt\sorvana) stay: they are the user's. So does every
; file that the package did not put there.
Function un.onInit
  SetRegView 64
  Call un.WaitUntilClosed
FunctionEnd

Section "Uninstall"
  SetRegView 64
  ClearErrors
  !insertmacro DELETE_FILES
  ${If} ${Errors}
    ; Something still holds a file: keep the uninstaller and its entry to try again with.
    ${IfNot} ${Silent}
      MessageBox MB_OK|MB_ICONSTOP "$(NotRemoved)"
    ${EndIf}
    SetErrorLevel 4
    Abort
  ${EndIf}

  SetShellVarContext all
  Delete "$SMPROGRAMS\Sorvana.lnk"
  Delete "$SMPROGRAMS\Sorvana (English).lnk"
  !insertmacro FOR_EACH_AUDIO_TYPE NO_OPEN_WITH
  DeleteRegKey HKLM "${APPLICATION_KEY}"
  DeleteRegKey HKLM "${APP_PATHS}\sorvana.exe"
  DeleteRegKey HKLM "${APP_PATHS}\sorvana-analyze.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${PRODUCT_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Brenholt"
  !insertmacro REMOVE_FOLDERS
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
