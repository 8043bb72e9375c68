; Saydeck's Windows installer: a per-user install that needs no administrator rights, into
; %LOCALAPPDATA%\Programs\Saydeck, with a Start menu shortcut and an entry in Installed apps.
; /S installs silently. The uninstaller keeps the player's binds unless the box to remove
; them is ticked (or, silently, /REMOVEBINDS is given).
;
; scripts/release.sh builds it from the files the windows-release build installs and the
; facts that build writes (the version, the maker, the copyright line):
;   makensis -DFACTS=/abs/build/release-files/facts.nsh -DSTAGE=/abs/stage \
;            -DOUTFILE=/abs/setup.exe [-DSIGN=/abs/sign-command] installer.nsi
; With SIGN, the uninstaller and then the installer are signed by running that command on
; each, which must change the file in place; makensis fails when it fails.

!ifndef FACTS | STAGE | OUTFILE
  !error "define FACTS (the build's facts.nsh), STAGE (the folder of the files to install) and OUTFILE"
!endif
!include "${FACTS}"

!ifdef SIGN
  ; The uninstaller before it is packed into the installer, so both carry a signature.
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

; A 64-bit installer for a 64-bit program: it runs wherever saydeck.exe can, and it is what
; the 64-bit Wine of the tests runs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define APP_NAME "Saydeck"
; The identifier also names the data folder (%APPDATA%) and the web view's folder
; (%LOCALAPPDATA%) that the program itself uses.
!define APP_ID "com.tarnel.saydeck"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"
; The WebView2 Runtime's client key below Software, where its installers record its version.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP_NAME} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define MUI_ICON "saydeck.ico"
!define MUI_UNICON "saydeck.ico"
; Saydeck's own picture beside the welcome and finish pages (scripts/draw-installer-picture.sh).
!define MUI_WELCOMEFINISHPAGE_BITMAP "installer.bmp"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\saydeck.exe"
!define MUI_UNCOMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

; CS2 keeps Saydeck's binds after Saydeck is gone: say how to get the keys back first.
!define MUI_COMPONENTSPAGE_TEXT_TOP "To give your CS2 keys back first: press Give my keys back in ${APP_NAME}, then type exec quipkit_restore in the CS2 console. That file stays in CS2's cfg folder after uninstalling."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

LangString WebView2Missing ${LANG_ENGLISH} "${APP_NAME} needs the Microsoft Edge WebView2 Runtime to draw its window, and this computer does not have it yet.$\n$\nMicrosoft's download page opens now: install the runtime from there (the Evergreen Bootstrapper is enough), then start ${APP_NAME}."

; Windows refuses to open a running program's executable for writing. Opened so, and closed
; unchanged, the installed one tells whether Saydeck runs from there: replacing its files then
; would fail halfway, so setup says so and stops before it writes anything.
Function StopIfSaydeckRuns
  ${If} ${FileExists} "$INSTDIR\saydeck.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\saydeck.exe" a
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "${APP_NAME} is running. Close it, then run setup again." \
        /SD IDOK
      Abort
    ${EndIf}
    FileClose $0
  ${EndIf}
FunctionEnd

; Before the first page, so that a player learns it before clicking through.
Function .onInit
  Call StopIfSaydeckRuns
FunctionEnd

; Microsoft's documented check: the runtime's version under its client key, per machine
; (under WOW6432Node on 64-bit Windows) or per user. A missing, empty or 0.0.0.0 version means
; no runtime.
Function TellIfWebView2Missing
  ReadRegStr $0 HKLM "Software\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ; A silent install shows nothing and opens nothing: Saydeck itself says what is
    ; missing when it starts.
    ${IfNot} ${Silent}
      MessageBox MB_OK|MB_ICONINFORMATION "$(WebView2Missing)"
      ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "-${APP_NAME}"
  ; Again: Saydeck may have been started while the first page showed.
  Call StopIfSaydeckRuns
  SetOutPath "$INSTDIR"
  File "${STAGE}\saydeck.exe"
  File "${STAGE}\WebView2Loader.dll"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\saydeck.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\saydeck.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call TellIfWebView2Missing
SectionEnd

; ---- the uninstaller ---------------------------------------------------------------------

Section "un.${APP_NAME}"
  SectionIn RO
  ; A running Saydeck holds its executable open: stop before removing anything else.
  ClearErrors
  Delete "$INSTDIR\saydeck.exe"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "${APP_NAME} is running. Close it, then uninstall again." \
      /SD IDOK
    Abort
  ${EndIf}
  ; Only the files the installer put there: whatever else the folder holds stays.
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The web view's cache and settings, never the player's: rebuilt on the next start.
  RMDir /r "$LOCALAPPDATA\${APP_ID}\WebView2"
  RMDir "$LOCALAPPDATA\${APP_ID}"
SectionEnd

Section /o "un.My binds and settings (profile.json)" SectionBinds
  ; The data folder: profile.json, its temporary file and its recovery copies.
  RMDir /r "$APPDATA\${APP_ID}"
SectionEnd

; /REMOVEBINDS ticks the box, for a silent uninstall that removes the binds too.
Function un.onInit
  ClearErrors
  ${GetOptions} $CMDLINE "/REMOVEBINDS" $0
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionBinds}
  ${EndIf}
FunctionEnd
