; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer (NSIS, makensis on Linux). scripts/windows-installer
; builds it from a distribution folder:
;   makensis -DDIST=<folder> -DVERSION=<x.y.z> -DOUTFILE=<setup.exe> quorvel.nsi
; Per machine (an administrator, or /AllUsers) into Program Files, or per
; user (/CurrentUser) into %LOCALAPPDATA%\Programs; a Start menu entry; the
; editor offered for .rdt files, and their default only where they have none;
; the uninstaller removes exactly what was installed and gives .rdt back as it
; found it. An earlier version is uninstalled first; a later one is replaced
; only when the user agrees (silently: /AllowDowngrade, else exit code 1638).
; /S installs or uninstalls silently.
; A 64-bit installer: the programs are 64-bit, and Wine without 32-bit
; support runs it too.
Target amd64-unicode
; A quick build for the tests (-DFAST), the smallest for a release.
!ifdef FAST
  SetCompressor zlib
!else
  SetCompressor /SOLID lzma
!endif

!define APPNAME "Quorvel"
!define COMPANY "Olmivar"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"
!define PROGID "Quorvel.Codeplug"
!define PRODUCT_KEY "Software\${COMPANY}\quorvel"
!define RDT_KEY "Software\Classes\.rdt"
; What Windows Installer returns for "another version of this product is
; already installed": deployment tools know it.
!define EXIT_NEWER_INSTALLED 1638

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "Quorvel"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${PRODUCT_KEY}\Install"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "Folder"
!include MultiUser.nsh
!include MUI2.nsh
!include x64.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

Name "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${APPNAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APPNAME}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "${APPNAME} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2019-2026 The Quorvel developers. GPL-3.0-or-later."

!define MUI_ICON "${DIST}\..\quorvel.ico"
!define MUI_UNICON "${DIST}\..\quorvel.ico"
; The GPL to read, not to accept: it asks nothing of someone who only uses
; the program.
!define MUI_PAGE_HEADER_TEXT "$(QUORVEL_LICENCE_HEADER)"
!define MUI_PAGE_HEADER_SUBTEXT "$(QUORVEL_LICENCE_SUBHEADER)"
!define MUI_LICENSEPAGE_TEXT_TOP "$(QUORVEL_LICENCE_TOP)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(QUORVEL_LICENCE_BOTTOM)"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${DIST}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
; Once the mode is chosen: what is installed in it.
!define MUI_PAGE_CUSTOMFUNCTION_PRE CheckInstalledVersion
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Italian"

LangString QUORVEL_LICENCE_HEADER ${LANG_ENGLISH} "Licence"
LangString QUORVEL_LICENCE_HEADER ${LANG_ITALIAN} "Licenza"
LangString QUORVEL_LICENCE_SUBHEADER ${LANG_ENGLISH} "${APPNAME} is free software."
LangString QUORVEL_LICENCE_SUBHEADER ${LANG_ITALIAN} "${APPNAME} è software libero."
LangString QUORVEL_LICENCE_TOP ${LANG_ENGLISH} "${APPNAME} comes to you under the GNU General Public License:"
LangString QUORVEL_LICENCE_TOP ${LANG_ITALIAN} "${APPNAME} vi è dato con la GNU General Public License:"
LangString QUORVEL_LICENCE_BOTTOM ${LANG_ENGLISH} "You need not accept it to install or use ${APPNAME}; it gives you the right to share and change the program on its terms. Click Next to continue."
LangString QUORVEL_LICENCE_BOTTOM ${LANG_ITALIAN} "Non occorre accettarla per installare o usare ${APPNAME}; vi dà il diritto di condividere e modificare il programma alle sue condizioni. Fate clic su Avanti per continuare."
LangString QUORVEL_NEWER ${LANG_ENGLISH} "${APPNAME} $R1 is installed, which is newer than this ${VERSION}.$\r$\n$\r$\nReplace it with ${VERSION}?"
LangString QUORVEL_NEWER ${LANG_ITALIAN} "È installato ${APPNAME} $R1, più recente di questo ${VERSION}.$\r$\n$\r$\nSostituirlo con ${VERSION}?"
LangString QUORVEL_DISPLAYNAME ${LANG_ENGLISH} "${APPNAME} (per user)"
LangString QUORVEL_DISPLAYNAME ${LANG_ITALIAN} "${APPNAME} (per l'utente)"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${APPNAME} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  !insertmacro MULTIUSER_INIT
  ; Without pages, the mode is the command line's: the check is made now.
  ${If} ${Silent}
    Call CheckInstalledVersion
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

; A later version installed in this mode is replaced only when the user
; says so; silently, only with /AllowDowngrade. The same or an earlier
; version is replaced without a question.
Function CheckInstalledVersion
  ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $R1 == ""
    Return
  ${EndIf}
  ${VersionCompare} "$R1" "${VERSION}" $R2
  ${If} $R2 != 1
    Return
  ${EndIf}
  ${If} ${Silent}
    ${GetParameters} $R3
    ClearErrors
    ${GetOptions} "$R3" "/AllowDowngrade" $R4
    ${IfNot} ${Errors}
      Return
    ${EndIf}
    SetErrorLevel ${EXIT_NEWER_INSTALLED}
    Quit
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(QUORVEL_NEWER)" IDYES replace
  SetErrorLevel ${EXIT_NEWER_INSTALLED}
  Quit
  replace:
FunctionEnd

; The files of the distribution, by name, so that the uninstaller removes
; these and nothing a user put beside them.
!include "${DIST}\..\files.nsh"

Section "Install"
  ; The installed version (the same, an earlier or, agreed to, a later one)
  ; goes first, by its own uninstaller, so that none of its files stay that
  ; this one does not ship. It runs from a copy (_? keeps it from copying
  ; itself and returning at once), which can then remove the folder.
  ReadRegStr $R0 SHCTX "${PRODUCT_KEY}\Install" "Folder"
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\uninstall.exe"
    InitPluginsDir
    CopyFiles /SILENT "$R0\uninstall.exe" "$PLUGINSDIR\previous-uninstall.exe"
    ExecWait '"$PLUGINSDIR\previous-uninstall.exe" /S /$MultiUser.InstallMode _?=$R0' $R1
    Delete "$PLUGINSDIR\previous-uninstall.exe"
  ${EndIf}

  SetOutPath "$INSTDIR"
  !insertmacro QUORVEL_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APPNAME}.lnk" "$INSTDIR\quorvel.exe"

  ; .rdt files (SHCTX: the machine's or the user's classes). Other programs
  ; make and open them too (the radio's own software): the editor is added to
  ; their Open with list and becomes their default only where there is none.
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Radio codeplug"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\quorvel.exe,0"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\quorvel.exe" "%1"'
  WriteRegNone SHCTX "${RDT_KEY}\OpenWithProgids" "${PROGID}"
  ; A user's own default wins over the machine's, and the machine's applies
  ; to every user without one: per user, either is a default already there.
  ; Ours, left by this mode's earlier install, is none.
  ReadRegStr $R2 SHCTX "${RDT_KEY}" ""
  ${If} $R2 == "${PROGID}"
    StrCpy $R2 ""
  ${EndIf}
  ${If} $MultiUser.InstallMode == "CurrentUser"
  ${AndIf} $R2 == ""
    ReadRegStr $R2 HKLM "${RDT_KEY}" ""
  ${EndIf}
  ${If} $R2 == ""
    WriteRegStr SHCTX "${RDT_KEY}" "" "${PROGID}"
  ${EndIf}

  WriteRegStr SHCTX "${PRODUCT_KEY}\Install" "Folder" "$INSTDIR"
  ${If} $MultiUser.InstallMode == "CurrentUser"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "$(QUORVEL_DISPLAYNAME)"
  ${Else}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APPNAME}"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvel.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Apps and Features shows it.
  ${GetSize} "$INSTDIR" "/S=0K /G=1" $R4 $R5 $R6
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R4
  ; Tell Explorer that an association changed (SHCNE_ASSOCCHANGED).
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  ; .rdt as it was found: the editor leaves the Open with list, the default
  ; goes only while it is still ours (it was taken only where there was
  ; none), and the key only when nothing else is left in it.
  DeleteRegValue SHCTX "${RDT_KEY}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "${RDT_KEY}\OpenWithProgids"
  ReadRegStr $0 SHCTX "${RDT_KEY}" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "${RDT_KEY}" ""
  ${EndIf}
  ; /ifempty: no value (the default included) and no subkey.
  DeleteRegKey /ifempty SHCTX "${RDT_KEY}"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${PRODUCT_KEY}\Install"
  ; The user's settings (per user, under ${PRODUCT_KEY}\Settings) stay.
  DeleteRegKey /ifempty SHCTX "${PRODUCT_KEY}"
  DeleteRegKey /ifempty SHCTX "Software\${COMPANY}"
  !insertmacro QUORVEL_UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
