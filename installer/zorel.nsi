; The per-user installer and uninstaller of ZOREL.
;
; Built by the Windows build (installer/CMakeLists.txt), which passes:
;   VERSION, VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH  the project's version
;   STAGE      the folder stage.cmake filled (ZOREL.exe, python\, app\, docs\)
;   FILES_NSH  the list of those files (ZOREL_INSTALL_FILES, ZOREL_UNINSTALL_FILES)
;   ICON       the product's icon (zorel.ico)
;   OUTFILE    ZOREL-Setup-<version>.exe
;   SIGN, SIGN_SCRIPT  (optional) the command that signs a program in place
;
; It installs for the user who runs it, without administrator: into
; %LOCALAPPDATA%\Programs\ZOREL unless told otherwise, with its Start-menu
; folder and its uninstall entry under HKCU. It never does what the launcher
; does itself: it calls ZOREL.exe --stop, --apply-install-selection,
; --enable-autostart and --disable-autostart and reads their exit codes.
;
; Exit codes: 0 done; 1 cancelled by the user; 2 it could not do its job
; (a file it could not replace, an option it does not know, the appearance
; or the logon start that the launcher could not set, another installer
; running). A silent run (/S) reports every failure this way only.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
; A locked file is never skipped: the box offers only retry and cancel, and
; a silent run ends with an error instead of a half-replaced installation.
AllowSkipFiles off

!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "ZOREL"
!define PUBLISHER "ZOREL"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZOREL"
!define UNINSTALLER "Desinstalar ZOREL.exe"
!define MANUAL "docs\MANUAL_pagina_organismo_ZOREL.pdf"
; One installer or uninstaller at a time in a session.
!define MUTEX "ZOREL-Instalador"
!define EXIT_FAILED 2

; --- Every text the user sees -------------------------------------------------
; (A message box's buttons speak the language of Windows, so no text here
; names them.)
!define T_WELCOME "Este asistente instala ZOREL ${VERSION} para tu usuario de Windows. No hace falta ser administrador.$\r$\n$\r$\nSi ZOREL ya está instalado y en marcha, se detiene antes de actualizarlo y vuelve a arrancar al final. Tus datos y tu configuración se conservan.$\r$\n$\r$\nPulsa Siguiente para continuar."
!define T_LOOK_TITLE "Tu animalito"
!define T_LOOK_SUBTITLE "Elige cómo se llama y cómo se ve."
!define T_LOOK_NAME "Nombre del animalito (máx. 14):"
!define T_LOOK_GENDER "Género de la cara:"
!define T_LOOK_TONE "Tono de piel:"
!define T_DIR_TITLE "Carpeta de instalación"
!define T_DIR_SUBTITLE "Elige dónde instalar ZOREL."
!define T_PROGRESS_SUBTITLE "Espera mientras se instala ZOREL."
!define T_UN_PROGRESS_SUBTITLE "Espera mientras se desinstala ZOREL."
!define T_DIR_TOP "ZOREL se instalará en esta carpeta, que solo usa tu usuario. Para elegir otra, pulsa Examinar."
!define T_OPEN_NOW "Abrir ZOREL ahora"
!define T_AUTOSTART "Iniciar ZOREL al entrar en Windows"
!define T_FINISH_TEXT "ZOREL está instalado.$\r$\n$\r$\nLo encontrarás en el menú Inicio, en la carpeta ZOREL, junto con «Detener ZOREL» y su manual."
!define T_ALREADY_RUNNING "Ya hay un instalador o desinstalador de ZOREL en marcha. Espera a que termine."
!define T_BAD_OPTION "Opción no válida:"
!define T_FILES_HELD "Estos archivos de ZOREL están en uso y no se pueden reemplazar:$\r$\n$\r$\n$Held$\r$\nCierra esos programas y vuelve a intentarlo, o cancela para dejar la instalación como está."
!define T_UN_FILES_HELD "Estos archivos de ZOREL están en uso y no se pueden borrar:$\r$\n$\r$\n$Held$\r$\nCierra esos programas y vuelve a intentarlo, o cancela para no desinstalar nada."
; After a held file's path: which program holds it, as the Restart Manager
; names it ($R8), or that Windows does not say.
!define T_HELD_BY "lo usa «$R8»"
!define T_HELD_BY_UNKNOWN "lo usa otro programa"
!define T_NAME_EMPTY "Escribe un nombre para el animalito."
!define T_NAME_LONG "El nombre del animalito puede tener como mucho 14 caracteres."
!define T_DIR_PERCENT "La carpeta de instalación no puede llevar el signo «%»:$\r$\n$0$\r$\nElige otra carpeta."
!define T_DIR_DATA "La carpeta de instalación no puede ser la de tus datos de ZOREL, ni estar dentro de ella ni contenerla:$\r$\n$R1$\r$\nElige otra carpeta."
!define T_DIR_FOREIGN "La carpeta ya contiene otros archivos y no es una instalación de ZOREL:$\r$\n$0$\r$\nElige una carpeta vacía o nueva."
!define T_FILES_FAILED "No se pudieron copiar todos los archivos de ZOREL. La instalación no está completa."
!define T_META_FAILED "No se pudo guardar el aspecto elegido en la carpeta de instalación."
!define T_APPLY_FAILED "No se pudo aplicar el aspecto elegido a tu perfil (ZOREL terminó con el código $0). ZOREL lo intentará de nuevo al arrancar."
!define T_AUTOSTART_FAILED "No se pudo activar el inicio de ZOREL al entrar en Windows (ZOREL terminó con el código $0). Puedes intentarlo más tarde con «ZOREL.exe --enable-autostart»."
!define T_START_FAILED "No se pudo arrancar ZOREL."
!define T_SWAP_FAILED "No se pudo cambiar la versión instalada de ZOREL por la nueva. La instalación anterior sigue como estaba."
!define T_ROLLED_BACK "La nueva versión de ZOREL no arrancó (terminó con el código $0), así que se ha vuelto a la versión anterior, que sigue instalada."
!define T_STAGE_FAILED "No se pudieron preparar los archivos nuevos de ZOREL junto a la instalación. La instalación anterior sigue como estaba."
!define T_UN_CONFIRM_SUBTITLE "Quita ZOREL de tu usuario de Windows."
!define T_UN_CONFIRM_TOP "ZOREL se quitará de esta carpeta. Pulsa Desinstalar para empezar."
!define T_UN_FINISH_TEXT "ZOREL se ha desinstalado.$\r$\n$\r$\nPulsa Terminar para cerrar este asistente."
!define T_UN_DATA_TITLE "Tus datos"
!define T_UN_DATA_SUBTITLE "Elige si se borran también."
!define T_UN_DATA_TEXT "Se quitan el programa, sus accesos del menú Inicio y su inicio al entrar en Windows.$\r$\n$\r$\nTus datos se conservan: la configuración, la identidad y los registros de ZOREL y la memoria del animalito. Si vuelves a instalar ZOREL, los encontrará."
!define T_UN_DATA_DELETE "Borrar también mis datos (no se puede deshacer)"
!define T_UN_STILL_RUNS "ZOREL sigue en marcha y no se pudo detener.$\r$\nCiérralo con «Detener ZOREL» en el menú Inicio y vuelve a intentarlo, o cancela para no desinstalar."
!define T_UN_AUTOSTART_FAILED "No se pudo quitar el inicio de ZOREL al entrar en Windows. Quítalo en el Programador de tareas."
!define T_UN_LEFT_OVER "Algunos archivos de ZOREL no se pudieron borrar de $INSTDIR. ZOREL sigue en Aplicaciones: vuelve a desinstalarlo cuando ningún programa los use."
!define T_UN_DATA_KEPT "No se borró la carpeta de datos $R1: la carpeta de instalación de ZOREL está dentro de ella o la contiene, y ahí puede haber archivos tuyos."
!define T_AUTOSTART_OFF_FAILED "No se pudo quitar el inicio de ZOREL al entrar en Windows (ZOREL terminó con el código $0). Quítalo en el Programador de tareas."
!define T_STEP_STOP "Deteniendo ZOREL…"
!define T_STEP_FILES "Copiando los archivos de ZOREL…"
!define T_STEP_LOOK "Guardando el aspecto elegido…"
!define T_STEP_SHORTCUTS "Creando los accesos del menú Inicio…"
!define T_STEP_ENTRY "Registrando ZOREL en Aplicaciones…"
!define T_UN_STEP_AUTOSTART "Quitando el inicio al entrar en Windows…"
!define T_UN_STEP_FILES "Borrando los archivos de ZOREL…"
!define T_UN_STEP_DATA "Borrando tus datos de ZOREL…"
!define T_SHORTCUT_STOP "Detener ZOREL"
!define T_SHORTCUT_MANUAL "Manual de ZOREL"

!define DEFAULT_NOMBRE "Animalito"
!define DEFAULT_GENERO "masculino"
!define DEFAULT_TONO "blanco"
!define GENEROS "masculino|femenino"
!define TONOS "blanco|celeste|rosado|amarillo|cafe|negro"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}.0"
VIFileVersion "${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH}.0"
VIAddVersionKey /LANG=3082 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=3082 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=3082 "FileDescription" "Instalador de ZOREL"
VIAddVersionKey /LANG=3082 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=3082 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=3082 "LegalCopyright" "${PUBLISHER}"

!ifdef SIGN
  !finalize '${SIGN} "-DFILE=%1" -P "${SIGN_SCRIPT}"' = 0
  !uninstfinalize '${SIGN} "-DFILE=%1" -P "${SIGN_SCRIPT}"' = 0
!endif

Var Nombre
Var Genero
Var Tono
Var Autostart     ; "1": register the logon start
Var NoStart       ; "1": start nothing at the end (silent only)
Var DeleteData    ; "1": the uninstaller removes the user's data too
Var Failed        ; "1": something went wrong; the exit code says so
Var Launcher      ; the ZOREL.exe the uninstaller runs
Var LookName
Var LookGender
Var LookTone
Var DataBox
Var Held        ; the files another program holds, one a line
Var HeldCount
Var AutostartOn   ; "1": the logon start was registered when the installer began
Var WasRunning    ; "1": the organism ran before this run stopped it
Var Upgrade       ; "1": $INSTDIR holds an installation, which is replaced as a whole
Var Stage         ; an upgrade's new files, in a sibling of $INSTDIR
Var Old           ; the replaced files, in another sibling, until the new ones start
Var Swapped       ; "1": the new files are in place, the old ones in $Old
Var SwapFailed
Var OldVersion    ; the replaced installation's version, for a rollback
Var PrevDir       ; the user's installation in another folder, moved here
Var OpenNow       ; "1": the pages asked for the panel and the page at the end
Var Base          ; $INSTDIR in full
Var InstalledSize

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "${T_WELCOME}"
!insertmacro MUI_PAGE_WELCOME
Page custom LookPage LookPageLeave
!define MUI_PAGE_HEADER_TEXT "${T_DIR_TITLE}"
!define MUI_PAGE_HEADER_SUBTEXT "${T_DIR_SUBTITLE}"
!define MUI_DIRECTORYPAGE_TEXT_TOP "${T_DIR_TOP}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirLeave
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_SUBTEXT "${T_PROGRESS_SUBTITLE}"
!insertmacro MUI_PAGE_INSTFILES
; Both boxes are read in FinishLeave; MUI's own actions do nothing.
!define MUI_FINISHPAGE_TEXT "${T_FINISH_TEXT}"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "${T_OPEN_NOW}"
!define MUI_FINISHPAGE_RUN_FUNCTION Nothing
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "${T_AUTOSTART}"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION Nothing
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FinishLeave
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.DataPage un.DataPageLeave
!define MUI_PAGE_HEADER_SUBTEXT "${T_UN_CONFIRM_SUBTITLE}"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${T_UN_CONFIRM_TOP}"
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_HEADER_SUBTEXT "${T_UN_PROGRESS_SUBTITLE}"
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${T_UN_FINISH_TEXT}"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "Spanish"

!include "${FILES_NSH}"

; --- Shared helpers -------------------------------------------------------------

; The folders the launcher writes to follow USERPROFILE and LOCALAPPDATA, so
; the installer reads the same variables (Windows' own folders when unset).
!macro PROFILE_FOLDERS PROFILE_VAR LOCAL_VAR
  ReadEnvStr ${PROFILE_VAR} USERPROFILE
  ${If} ${PROFILE_VAR} == ""
    StrCpy ${PROFILE_VAR} $PROFILE
  ${EndIf}
  ReadEnvStr ${LOCAL_VAR} LOCALAPPDATA
  ${If} ${LOCAL_VAR} == ""
    StrCpy ${LOCAL_VAR} $LOCALAPPDATA
  ${EndIf}
!macroend

!macro ONE_AT_A_TIME
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
    MessageBox MB_ICONEXCLAMATION|MB_OK "${T_ALREADY_RUNNING}" /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}
!macroend

; Runs ZOREL.exe with one flag from the install folder and leaves its exit
; code in $0 ("error" when it could not be started).
!macro RUN_LAUNCHER EXE FLAG
  ClearErrors
  ExecWait '"${EXE}" ${FLAG}' $0
  ${If} ${Errors}
    StrCpy $0 "error"
  ${EndIf}
!macroend
!define RunLauncher "!insertmacro RUN_LAUNCHER"

!macro FAIL_WITH TEXT
  MessageBox MB_ICONEXCLAMATION|MB_OK "${TEXT}" /SD IDOK
  StrCpy $Failed "1"
  SetErrorLevel ${EXIT_FAILED}
!macroend
!define FailWith "!insertmacro FAIL_WITH"

; Shows one step's text above the progress bar; the commands' own details
; (the programs run, the files deleted) are not shown.
!macro STEP TEXT
  SetDetailsPrint textonly
  DetailPrint "${TEXT}"
  SetDetailsPrint none
!macroend
!define Step "!insertmacro STEP"

Function Nothing
FunctionEnd

; --- Paths, held files, the profile: for the installer and the uninstaller ----------
; Each function exists twice, the uninstaller's copy with the prefix "un.".

; The profile's data folders, which no install folder may be, hold or lie in.
!macro DATA_OVERLAP_ONE UN DIR
  ${If} $3 == ""
    Push "${DIR}"
    Call ${UN}FullPath
    Pop $4
    Push $0
    Push $4
    Call ${UN}Within
    Pop $5
    ${If} $5 != "1"
      Push $4
      Push $0
      Call ${UN}Within
      Pop $5
    ${EndIf}
    ${If} $5 == "1"
      StrCpy $3 $4
    ${EndIf}
  ${EndIf}
!macroend

; The end of a function that took two values ($0, $1 from the stack) and
; used $2 and $3: $2 is its result, left on the stack; the registers are as
; they were.
!macro RETURN_OF_TWO
  Pop $3
  Exch $2
  Exch
  Pop $0
  Exch
  Pop $1
!macroend

!macro SHARED_FUNCTIONS UN

; Push a path, Call, Pop its full form without a final "\": what two
; spellings of one folder (slashes, "..", a final "\") have in common.
Function ${UN}FullPath
  Exch $0
  Push $1
  Push $2
  System::Call 'kernel32::GetFullPathNameW(w r0, i ${NSIS_MAX_STRLEN}, w .r1, p 0) i .r2'
  StrCmp $2 0 +2
    StrCpy $0 $1
  strip:
    StrCpy $1 $0 1 -1
    StrCmp $1 "\" 0 done
    StrLen $2 $0
    IntCmp $2 3 done done
    StrCpy $0 $0 -1
    Goto strip
  done:
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Push A, Push B (both full paths), Call, Pop "1" when A is B or lies
; inside it, else "0". Windows compares names without regard to case, and
; so does StrCmp.
Function ${UN}Within
  Exch $1
  Exch
  Exch $0
  Push $2
  Push $3
  StrCpy $2 "0"
  StrLen $3 $1
  StrCpy $3 $0 $3
  StrCmp $3 $1 0 done
  StrLen $3 $1
  StrCpy $3 $0 1 $3
  StrCmp $3 "" yes
  StrCmp $3 "\" yes
  StrCpy $3 $1 1 -1
  StrCmp $3 "\" yes done
  yes:
    StrCpy $2 "1"
  done:
  !insertmacro RETURN_OF_TWO
FunctionEnd


; $R8 = the program that holds the file $R9, as the Restart Manager names
; it; "" when it names none (Wine's says nothing).
Function ${UN}WhoHolds
  StrCpy $R8 ""
  System::Call 'rstrtmgr::RmStartSession(*i .r3, i 0, w .r4) i .r5'
  StrCmp $5 0 0 done
  ; One file: an array of one string pointer.
  System::Call '*(w R9) p .r6'
  System::Call 'rstrtmgr::RmRegisterResources(i r3, i 1, p r6, i 0, p 0, i 0, p 0) i .r5'
  ${If} $5 = 0
    ; Room for four RM_PROCESS_INFO of 668 bytes; the first is named.
    System::Alloc 2672
    Pop $7
    System::Call 'rstrtmgr::RmGetList(i r3, *i .r8, *i 4 r9, p r7, *i .r5) i .r5'
    ${If} $5 = 0
    ${OrIf} $5 = 234 ; ERROR_MORE_DATA
      ${If} $9 > 0
        ; strAppName follows the process id and its start time.
        IntPtrOp $8 $7 + 12
        System::Call "*$8(&w256 .R8)"
      ${EndIf}
    ${EndIf}
    System::Free $7
  ${EndIf}
  System::Free $6
  System::Call 'rstrtmgr::RmEndSession(i r3)'
  done:
FunctionEnd

; ZOREL_CHECK_FILES's callback: $R9 is a file. It is held when it cannot
; be opened for writing with no sharing (a running program, a DLL one has
; loaded, a document a viewer keeps open).
Function ${UN}NoteHeldFile
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  System::Call 'kernel32::CreateFileW(w R9, i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p .r1 ?e'
  Pop $2
  ${If} $1 == "-1"
    ${If} $2 <> 2   ; ERROR_FILE_NOT_FOUND
    ${AndIf} $2 <> 3 ; ERROR_PATH_NOT_FOUND
      ; The box names a few; the rest are held for the same reasons.
      IntOp $HeldCount $HeldCount + 1
      ${If} $HeldCount < 6
        Call ${UN}WhoHolds
        ${If} $R8 == ""
          StrCpy $Held "$Held$R9 — ${T_HELD_BY_UNKNOWN}$\r$\n"
        ${Else}
          StrCpy $Held "$Held$R9 — ${T_HELD_BY}$\r$\n"
        ${EndIf}
      ${ElseIf} $HeldCount = 6
        StrCpy $Held "$Held…$\r$\n"
      ${EndIf}
    ${EndIf}
  ${Else}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $Held = every file of this installation in use, with who holds it; ""
; when none.
Function ${UN}FindHeldFiles
  StrCpy $Held ""
  StrCpy $HeldCount 0
  !insertmacro ZOREL_CHECK_FILES ${UN}NoteHeldFile
FunctionEnd

; Asks the launcher $Launcher what the profile holds (ZOREL.exe
; --print-profile): its output in $R0 ("" when it could not tell), and
; $WasRunning = "1" when the organism runs now.
Function ${UN}QueryProfile
  StrCpy $R0 ""
  StrCpy $WasRunning ""
  nsExec::ExecToStack '"$Launcher" --print-profile'
  Pop $0
  Pop $1
  ${If} $0 == 0
    StrCpy $R0 $1
    Push $R0
    Push '"running":true'
    Call ${UN}Contains
    Pop $WasRunning
  ${EndIf}
FunctionEnd

; Push a text, Push a part, Call, Pop "1" when the text holds the part.
Function ${UN}Contains
  Exch $1
  Exch
  Exch $0
  Push $2
  Push $3
  Push $4
  StrLen $3 $1
  StrCpy $2 0
  loop:
    StrCpy $4 $0 $3 $2
    StrCmpS $4 $1 found
    StrCmp $4 "" done
    IntOp $2 $2 + 1
    Goto loop
  found:
    StrCpy $2 "1"
    Goto out
  done:
    StrCpy $2 ""
  out:
  Pop $4
  !insertmacro RETURN_OF_TWO
FunctionEnd

; The installed launcher stops the organism; $0 its exit code.
Function ${UN}StopOrganism
  ${RunLauncher} "$Launcher" "--stop"
FunctionEnd

!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; Push a full folder path, Call, Pop the first of the profile's data
; folders that it is, lies in or holds, "" when none.
Function DataOverlap
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  !insertmacro PROFILE_FOLDERS $1 $2
  StrCpy $3 ""
  !insertmacro DATA_OVERLAP_ONE "" "$1\.config\zorel"
  !insertmacro DATA_OVERLAP_ONE "" "$1\.zorel"
  !insertmacro DATA_OVERLAP_ONE "" "$2\ZOREL"
  StrCpy $0 $3
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; $0: a value; $1: "a|b|c". When $0 is one of them, compared without
; regard to case as the launcher does, $2 = "1" and $0 becomes that value as
; written in $1; else $2 = "0".
Function IsOneOf
  Push $3
  Push $4
  Push $5
  StrCpy $2 "0"
  StrCpy $3 $1
  StrCpy $4 ""
  next_char:
    StrCpy $5 $3 1
    StrCpy $3 $3 "" 1
    StrCmp $5 "|" item_end
    StrCmp $5 "" item_end
    StrCpy $4 "$4$5"
    Goto next_char
  item_end:
    StrCmp $4 $0 found
    StrCpy $4 ""
    StrCmp $5 "" done next_char
  found:
    StrCpy $2 "1"
    StrCpy $0 $4
  done:
  Pop $5
  Pop $4
  Pop $3
FunctionEnd

; A gender or tone as the launcher takes it: the old tone name "moreno" is
; "cafe". $0: the value, made canonical in place; $1: the allowed values;
; $2 = "1" when valid.
Function CheckChoice
  ${If} $0 == "moreno"
  ${AndIf} $1 == "${TONOS}"
    StrCpy $0 "cafe"
  ${EndIf}
  Call IsOneOf
FunctionEnd

; --- install_meta.json ------------------------------------------------------------
; The file is UTF-8 JSON. NSIS itself reads and writes files in the ANSI code
; page, so the bytes are converted here with MultiByteToWideChar and
; WideCharToMultiByte.

; $R0 = the text of the UTF-8 file $R7, "" when it is missing or not UTF-8.
Function ReadUtf8File
  StrCpy $R0 ""
  System::Call 'kernel32::CreateFileW(w R7, i 0x80000000, i 1, p 0, i 3, i 0x80, p 0) p .r1'
  StrCmp $1 "-1" done
  System::Alloc 4097
  Pop $2
  System::Call 'kernel32::ReadFile(p r1, p r2, i 4096, *i .r3, p 0) i .r4'
  System::Call 'kernel32::CloseHandle(p r1)'
  ${If} $4 <> 0
  ${AndIf} $3 > 0
    ; The byte after the text is 0 (System::Alloc clears), and it is
    ; converted too, so the result ends where the text ends.
    IntOp $3 $3 + 1
    System::Call 'kernel32::MultiByteToWideChar(i 65001, i 8, p r2, i r3, w .R0, i ${NSIS_MAX_STRLEN}) i .r4'
    ${If} $4 = 0
      StrCpy $R0 ""
    ${EndIf}
  ${EndIf}
  System::Free $2
  done:
FunctionEnd

; Skips JSON white space in $R0 from position $R1.
Function JsonSpace
  loop:
    StrCpy $R2 $R0 1 $R1
    StrCmp $R2 " " skip
    StrCmp $R2 "$\t" skip
    StrCmp $R2 "$\r" skip
    StrCmp $R2 "$\n" skip
    Return
  skip:
    IntOp $R1 $R1 + 1
    Goto loop
FunctionEnd

; The JSON string that starts with the quote at $R1 in $R0: its value in
; $R3, $R1 after its closing quote, $R9 = "ok" (else it is malformed).
Function JsonString
  StrCpy $R3 ""
  StrCpy $R9 "bad"
  IntOp $R1 $R1 + 1
  loop:
    StrCpy $R2 $R0 1 $R1
    IntOp $R1 $R1 + 1
    StrCmp $R2 "" done
    StrCmpS $R2 '"' closed
    StrCmpS $R2 "\" escape
    StrCpy $R3 "$R3$R2"
    Goto loop
  escape:
    StrCpy $R2 $R0 1 $R1
    IntOp $R1 $R1 + 1
    StrCmpS $R2 "u" unicode
    StrCmpS $R2 "n" 0 +3
      StrCpy $R2 "$\n"
      Goto append
    StrCmpS $R2 "r" 0 +3
      StrCpy $R2 "$\r"
      Goto append
    StrCmpS $R2 "t" 0 +3
      StrCpy $R2 "$\t"
      Goto append
    StrCmpS $R2 "b" 0 +3
      IntFmt $R2 "%c" 8
      Goto append
    StrCmpS $R2 "f" 0 +3
      IntFmt $R2 "%c" 12
      Goto append
    StrCmpS $R2 '"' append
    StrCmpS $R2 "\" append
    StrCmpS $R2 "/" append
    Goto done
  unicode:
    ; One UTF-16 unit; a pair of them (a character beyond the BMP) makes
    ; that character in NSIS's UTF-16 strings.
    StrCpy $R4 $R0 4 $R1
    IntOp $R1 $R1 + 4
    StrLen $R5 $R4
    StrCmp $R5 4 0 done
    IntOp $R5 0x$R4 + 0
    IntFmt $R2 "%c" $R5
  append:
    StrCpy $R3 "$R3$R2"
    Goto loop
  closed:
    StrCpy $R9 "ok"
  done:
FunctionEnd

; Takes the appearance from an installed install_meta.json (file $R7) as
; the starting choice.
Function ReadMeta
  Call ReadUtf8File
  Call ParseChoice
FunctionEnd

; Takes the appearance from the JSON object in $R0 as the starting choice:
; "nombre", "genero" and "tono" when they are strings and valid; and
; $AutostartOn = "1" for "autostart": true. Other keys and values are
; passed over.
Function ParseChoice
  StrCpy $R1 0
  Call JsonSpace
  StrCpy $R2 $R0 1 $R1
  StrCmpS $R2 "{" 0 done
  IntOp $R1 $R1 + 1
  member:
    Call JsonSpace
    StrCpy $R2 $R0 1 $R1
    StrCmpS $R2 '"' 0 done
    Call JsonString
    StrCmp $R9 "ok" 0 done
    StrCpy $R6 $R3
    Call JsonSpace
    StrCpy $R2 $R0 1 $R1
    StrCmpS $R2 ":" 0 done
    IntOp $R1 $R1 + 1
    Call JsonSpace
    StrCpy $R2 $R0 1 $R1
    StrCmpS $R2 '"' string
    StrCmpS $R2 "{" done
    StrCmpS $R2 "[" done
    ${If} $R6 S== "autostart"
      StrCpy $R2 $R0 4 $R1
      StrCmpS $R2 "true" 0 +2
        StrCpy $AutostartOn "1"
    ${EndIf}
  scalar:
    ; A number, true, false or null: up to the next "," or "}".
    StrCpy $R2 $R0 1 $R1
    StrCmp $R2 "" done
    StrCmpS $R2 "," after_value
    StrCmpS $R2 "}" done
    IntOp $R1 $R1 + 1
    Goto scalar
  string:
    Call JsonString
    StrCmp $R9 "ok" 0 done
    ${If} $R6 S== "nombre"
    ${AndIf} $R3 != ""
      StrCpy $Nombre $R3
    ${ElseIf} $R6 S== "genero"
      StrCpy $0 $R3
      StrCpy $1 "${GENEROS}"
      Call CheckChoice
      StrCmp $2 "1" 0 +2
        StrCpy $Genero $0
    ${ElseIf} $R6 S== "tono"
      StrCpy $0 $R3
      StrCpy $1 "${TONOS}"
      Call CheckChoice
      StrCmp $2 "1" 0 +2
        StrCpy $Tono $0
    ${EndIf}
    Call JsonSpace
    StrCpy $R2 $R0 1 $R1
  after_value:
    StrCmpS $R2 "," 0 done
    IntOp $R1 $R1 + 1
    Goto member
  done:
FunctionEnd

; $R0 as a JSON string, quotes included, in $R1: '"' and '\' escaped, and
; every control character as \u00XX.
Function JsonQuote
  StrCpy $R1 '"'
  StrCpy $R2 0
  loop:
    StrCpy $R3 $R0 1 $R2
    StrCmp $R3 "" end
    IntOp $R2 $R2 + 1
    StrCmpS $R3 '"' 0 +3
      StrCpy $R1 '$R1\"'
      Goto loop
    StrCmpS $R3 "\" 0 +3
      StrCpy $R1 "$R1\\"
      Goto loop
    StrCpy $R4 1
    control:
      IntFmt $R5 "%c" $R4
      StrCmpS $R3 $R5 0 +4
        IntFmt $R5 "\u%04x" $R4
        StrCpy $R1 "$R1$R5"
        Goto loop
      IntOp $R4 $R4 + 1
      IntCmp $R4 32 0 control
    StrCpy $R1 "$R1$R3"
    Goto loop
  end:
  StrCpy $R1 '$R1"'
FunctionEnd

; Writes install_meta.json into $INSTDIR as UTF-8 (no byte-order mark: the
; launcher reads it as strict UTF-8 JSON). $0 = "ok" when written.
Function WriteMeta
  StrCpy $0 ""
  StrCpy $R0 $Nombre
  Call JsonQuote
  StrCpy $R6 $R1
  StrCpy $R0 $Genero
  Call JsonQuote
  StrCpy $R7 $R1
  StrCpy $R0 $Tono
  Call JsonQuote
  StrCpy $R8 '{$\r$\n  "nombre": $R6,$\r$\n  "genero": $R7,$\r$\n  "tono": $R1,$\r$\n  "version": "${VERSION}"$\r$\n}$\r$\n'
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R8, i -1, p 0, i 0, p 0, p 0) i .r1'
  IntCmp $1 0 done done
  System::Alloc $1
  Pop $2
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R8, i -1, p r2, i r1, p 0, p 0) i .r1'
  IntOp $1 $1 - 1 ; without the terminating 0
  System::Call 'kernel32::CreateFileW(w "$INSTDIR\install_meta.json", i 0x40000000, i 0, p 0, i 2, i 0x80, p 0) p .r3'
  ${If} $3 != "-1"
    System::Call 'kernel32::WriteFile(p r3, p r2, i r1, *i .r4, p 0) i .r5'
    System::Call 'kernel32::CloseHandle(p r3) i .r6'
    ${If} $5 <> 0
    ${AndIf} $4 = $1
    ${AndIf} $6 <> 0
      StrCpy $0 "ok"
    ${EndIf}
  ${EndIf}
  System::Free $2
  done:
FunctionEnd

; --- What the user chose: checked before anything is done ---------------------------

; The name with blanks, tabs and line ends removed at both ends, as the
; launcher trims it.
Function TrimName
  loop_front:
    StrCpy $0 $Nombre 1
    ${If} $0 == " "
    ${OrIf} $0 == "$\t"
    ${OrIf} $0 == "$\r"
    ${OrIf} $0 == "$\n"
      StrCpy $Nombre $Nombre "" 1
      Goto loop_front
    ${EndIf}
  loop_back:
    StrCpy $0 $Nombre 1 -1
    ${If} $0 == " "
    ${OrIf} $0 == "$\t"
    ${OrIf} $0 == "$\r"
    ${OrIf} $0 == "$\n"
      StrCpy $Nombre $Nombre -1
      Goto loop_back
    ${EndIf}
FunctionEnd

; $1 = the number of characters (code points) of $Nombre: NSIS's strings
; are UTF-16, where a character beyond the BMP (an emoji) takes two units,
; the second of them a low surrogate, which is not counted.
Function CountNameChars
  StrLen $2 $Nombre
  StrCpy $1 0
  StrCpy $3 0
  ${If} $2 > 0
    StrCpy $8 $Nombre
    System::Call '*(&w${NSIS_MAX_STRLEN} r8) p .r4'
    loop:
      IntCmp $3 $2 done 0 done
      IntOp $5 $3 * 2
      IntPtrOp $6 $4 + $5
      System::Call "*$6(&i2 .r7)"
      IntOp $7 $7 & 0xFC00
      IntCmp $7 0xDC00 +2
        IntOp $1 $1 + 1
      IntOp $3 $3 + 1
      Goto loop
    done:
    System::Free $4
  ${EndIf}
FunctionEnd

; $Nombre trimmed; $R8 = why it cannot be the name, "" when it can.
Function CheckName
  StrCpy $R8 ""
  Call TrimName
  ${If} $Nombre == ""
    StrCpy $R8 "${T_NAME_EMPTY}"
  ${Else}
    Call CountNameChars
    ${If} $1 > 14
      StrCpy $R8 "${T_NAME_LONG}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; $R8 = why $INSTDIR cannot be the install folder, "" when it can: a "%"
; (the shell expands the shortcuts' paths, the scheduler the logon task's),
; a folder of the profile's data (the data step would take the program and
; whatever lies beside it), or a folder that holds other things and is no
; installation of ZOREL (the uninstaller would leave a mixed folder).
Function CheckInstDir
  StrCpy $R8 ""
  Push $INSTDIR
  Call FullPath
  Pop $0
  StrCpy $1 0
  percent:
    StrCpy $2 $0 1 $1
    StrCmp $2 "" percent_done
    StrCmp $2 "%" 0 +3
      StrCpy $R8 "${T_DIR_PERCENT}"
      Return
    IntOp $1 $1 + 1
    Goto percent
  percent_done:
  Push $0
  Call DataOverlap
  Pop $R1
  ${If} $R1 != ""
    StrCpy $R8 "${T_DIR_DATA}"
    Return
  ${EndIf}
  ${If} ${FileExists} "$0\ZOREL.exe"
  ${OrIf} ${FileExists} "$0\${UNINSTALLER}"
  ${OrIf} ${FileExists} "$0\install_meta.json"
    Return
  ${EndIf}
  ; The folder Settings › Apps lists is this user's installation, even with
  ; its parts missing (an installation cut short).
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
    Push $1
    Call FullPath
    Pop $1
    StrCmp $1 $0 0 +2
      Return
  ${EndIf}
  ${IfNot} ${FileExists} "$0\*.*"
    ${If} ${FileExists} "$0"
      ; A file of that name.
      StrCpy $R8 "${T_DIR_FOREIGN}"
    ${EndIf}
    Return
  ${EndIf}
  FindFirst $1 $2 "$0\*.*"
  entries:
    StrCmp $2 "" entries_done
    StrCmp $2 "." next
    StrCmp $2 ".." next
    StrCpy $R8 "${T_DIR_FOREIGN}"
    Goto entries_done
    next:
    FindNext $1 $2
    Goto entries
  entries_done:
  FindClose $1
FunctionEnd

Function EnableAutostart
  ${RunLauncher} "$INSTDIR\ZOREL.exe" "--enable-autostart"
  ${If} $0 != 0
    ${FailWith} "${T_AUTOSTART_FAILED}"
  ${EndIf}
FunctionEnd

; $0: "" for a plain start (the page and the panel open), or "--background".
Function DisableAutostart
  ${RunLauncher} "$INSTDIR\ZOREL.exe" "--disable-autostart"
  ${If} $0 != 0
    ${FailWith} "${T_AUTOSTART_OFF_FAILED}"
  ${EndIf}
FunctionEnd

Function StartOrganism
  SetOutPath "$INSTDIR"
  ClearErrors
  Exec '"$INSTDIR\ZOREL.exe" $0'
  ${If} ${Errors}
    ${FailWith} "${T_START_FAILED}"
  ${EndIf}
FunctionEnd

; --- Start ---------------------------------------------------------------------

Function .onInit
  !insertmacro ONE_AT_A_TIME
  StrCpy $Nombre "${DEFAULT_NOMBRE}"
  StrCpy $Genero "${DEFAULT_GENERO}"
  StrCpy $Tono "${DEFAULT_TONO}"
  StrCpy $Failed ""

  ; /D= sets $INSTDIR before this runs; else the installed folder, else the
  ; user's own programs folder.
  ${If} $INSTDIR == ""
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${Else}
      !insertmacro PROFILE_FOLDERS $1 $2
      StrCpy $INSTDIR "$2\Programs\ZOREL"
    ${EndIf}
  ${EndIf}

  ; The launcher this installer carries tells what the user's profile
  ; holds, whether or not ZOREL is installed: a reinstall after a removal
  ; offers the kept creature, and the logon box shows the task as it is.
  InitPluginsDir
  SetOutPath "$PLUGINSDIR\launcher"
  File "${STAGE}/ZOREL.exe"
  SetOutPath "$TEMP"
  StrCpy $Launcher "$PLUGINSDIR\launcher\ZOREL.exe"
  StrCpy $AutostartOn ""
  Call QueryProfile
  Call ParseChoice
  ; An upgrade starts from the appearance chosen before.
  StrCpy $R7 "$INSTDIR\install_meta.json"
  ${If} ${FileExists} $R7
    Call ReadMeta
  ${EndIf}

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NAME=" $0
  ${IfNot} ${Errors}
    StrCpy $R3 $0
    StrCpy $Nombre $0
    Call CheckName
    ${If} $R8 != ""
      ${FailWith} "${T_BAD_OPTION} /NAME=$R3$\r$\n$R8"
      Quit
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/GENDER=" $0
  ${IfNot} ${Errors}
    StrCpy $3 $0
    StrCpy $1 "${GENEROS}"
    Call CheckChoice
    ${If} $2 != "1"
      ${FailWith} "${T_BAD_OPTION} /GENDER=$3"
      Quit
    ${EndIf}
    StrCpy $Genero $0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/TONE=" $0
  ${IfNot} ${Errors}
    StrCpy $3 $0
    StrCpy $1 "${TONOS}"
    Call CheckChoice
    ${If} $2 != "1"
      ${FailWith} "${T_BAD_OPTION} /TONE=$3"
      Quit
    ${EndIf}
    StrCpy $Tono $0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART" $0
  ${IfNot} ${Errors}
    StrCpy $Autostart "1"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOSTART" $0
  ${IfNot} ${Errors}
    StrCpy $NoStart "1"
  ${EndIf}
  ; With pages, the folder page checks the folder.
  ${If} ${Silent}
    Call CheckInstDir
    ${If} $R8 != ""
      ${FailWith} "$R8"
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; --- Pages ---------------------------------------------------------------------

Function LookPage
  !insertmacro MUI_HEADER_TEXT "${T_LOOK_TITLE}" "${T_LOOK_SUBTITLE}"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 10u "${T_LOOK_NAME}"
  Pop $0
  ${NSD_CreateText} 0 12u 60% 13u "$Nombre"
  Pop $LookName
  ${NSD_CreateLabel} 0 34u 100% 10u "${T_LOOK_GENDER}"
  Pop $0
  ${NSD_CreateDropList} 0 46u 60% 60u ""
  Pop $LookGender
  ${NSD_CB_AddString} $LookGender "masculino"
  ${NSD_CB_AddString} $LookGender "femenino"
  ${NSD_CB_SelectString} $LookGender $Genero
  ${NSD_CreateLabel} 0 68u 100% 10u "${T_LOOK_TONE}"
  Pop $0
  ${NSD_CreateDropList} 0 80u 60% 90u ""
  Pop $LookTone
  ${NSD_CB_AddString} $LookTone "blanco"
  ${NSD_CB_AddString} $LookTone "celeste"
  ${NSD_CB_AddString} $LookTone "rosado"
  ${NSD_CB_AddString} $LookTone "amarillo"
  ${NSD_CB_AddString} $LookTone "cafe"
  ${NSD_CB_AddString} $LookTone "negro"
  ${NSD_CB_SelectString} $LookTone $Tono
  ${NSD_SetFocus} $LookName
  nsDialogs::Show
FunctionEnd

Function LookPageLeave
  ${NSD_GetText} $LookName $Nombre
  ${NSD_GetText} $LookGender $Genero
  ${NSD_GetText} $LookTone $Tono
  Call CheckName
  ${If} $R8 != ""
    MessageBox MB_ICONEXCLAMATION|MB_OK "$R8"
    ${NSD_SetFocus} $LookName
    Abort
  ${EndIf}
FunctionEnd

Function DirLeave
  Call CheckInstDir
  ${If} $R8 != ""
    MessageBox MB_ICONEXCLAMATION|MB_OK "$R8"
    Abort
  ${EndIf}
FunctionEnd

; The logon box shows whether the task is registered now.
Function FinishShow
  ${If} $AutostartOn == "1"
    ${NSD_Check} $mui.FinishPage.ShowReadme
  ${EndIf}
FunctionEnd

Function FinishLeave
  ${NSD_GetState} $mui.FinishPage.ShowReadme $1
  ${If} $1 = ${BST_CHECKED}
    Call EnableAutostart
  ${ElseIf} $AutostartOn == "1"
    Call DisableAutostart
  ${EndIf}
  ${NSD_GetState} $mui.FinishPage.Run $1
  ${If} $1 = ${BST_CHECKED}
    StrCpy $OpenNow "1"
  ${Else}
    StrCpy $OpenNow ""
  ${EndIf}
  Call StartNew
FunctionEnd


; --- An upgrade as a transaction -----------------------------------------------------
; The new files are laid out beside the installation while the organism runs
; on; only then is it stopped and its parts swapped by renames, each one a
; single step of the file system. Whatever fails until the new version has
; started puts the old parts back, so the user always has a working
; installation, listed with its uninstaller.

; $R9 = "$1.<suffix>", the first of "$1.<suffix>", "$1.<suffix>2" … that does
; not exist once what an earlier, interrupted run left there is removed.
Function FreeSibling
  StrCpy $3 ""
  loop:
    StrCpy $R9 "$1.$2$3"
    Push $R9
    Call CleanFolder
    IfFileExists "$R9\*.*" 0 free
    IfFileExists "$R9" 0 free
    IntOp $3 $3 + 1
    IntCmp $3 9 0 loop
    free:
FunctionEnd

; Removes from the folder (pushed) what an installation puts there, then the
; folders that are left empty: never what someone else put inside.
Function CleanFolder
  Exch $0
  Push $INSTDIR
  StrCpy $INSTDIR $0
  ${If} ${FileExists} "$INSTDIR\*.*"
    !insertmacro ZOREL_UNINSTALL_FILES
    Delete "$INSTDIR\install_meta.json"
    Delete "$INSTDIR\${UNINSTALLER}"
    !insertmacro ZOREL_UNINSTALL_FOLDERS
    RMDir "$INSTDIR"
  ${EndIf}
  Pop $INSTDIR
  Pop $0
FunctionEnd

; One part ($R9) out of $INSTDIR into $Old, then the new one in from
; $Stage: at no moment is more than one part missing.
Function SwapPart
  Call MoveOut
  Call MoveIn
FunctionEnd

Function MoveOut
  ${If} $SwapFailed == ""
  ${AndIf} ${FileExists} "$INSTDIR\$R9"
    ClearErrors
    Rename "$INSTDIR\$R9" "$Old\$R9"
    IfErrors 0 +2
      StrCpy $SwapFailed "1"
  ${EndIf}
FunctionEnd

Function MoveIn
  ${If} $SwapFailed == ""
  ${AndIf} ${FileExists} "$Stage\$R9"
    ClearErrors
    Rename "$Stage\$R9" "$INSTDIR\$R9"
    IfErrors 0 +2
      StrCpy $SwapFailed "1"
  ${EndIf}
FunctionEnd

; Undoes the swap of one part: the new one back into $Stage, the old one
; back into place.
Function MoveBack
  ${IfNot} ${FileExists} "$Stage\$R9"
  ${AndIf} ${FileExists} "$INSTDIR\$R9"
    Rename "$INSTDIR\$R9" "$Stage\$R9"
  ${EndIf}
  ${If} ${FileExists} "$Old\$R9"
    Rename "$Old\$R9" "$INSTDIR\$R9"
  ${EndIf}
FunctionEnd

!macro EVERY_FILE FUNC
  !insertmacro ZOREL_CHECK_FILES ${FUNC}
  StrCpy $R9 "$INSTDIR\install_meta.json"
  Call ${FUNC}
  StrCpy $R9 "$INSTDIR\${UNINSTALLER}"
  Call ${FUNC}
!macroend

!macro EVERY_PART FUNC
  !insertmacro ZOREL_TOP_ITEMS ${FUNC}
  StrCpy $R9 "install_meta.json"
  Call ${FUNC}
  StrCpy $R9 "${UNINSTALLER}"
  Call ${FUNC}
!macroend

Function SwapBack
  CreateDirectory "$Stage"
  !insertmacro EVERY_PART MoveBack
  RMDir "$Old"
  Push $Stage
  Call CleanFolder
  StrCpy $Swapped ""
FunctionEnd

; $SwapFailed = "1" when the new parts could not all be put in place; the
; old ones are then back.
Function SwapIn
  StrCpy $SwapFailed ""
  CreateDirectory "$Old"
  !insertmacro EVERY_PART SwapPart
  ${If} $SwapFailed != ""
    Call SwapBack
  ${Else}
    StrCpy $Swapped "1"
    RMDir "$Stage"
  ${EndIf}
FunctionEnd

; The uninstall entry, for $INSTDIR and the version $1.
Function WriteEntry
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "$1"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZOREL.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size of what the installer put there, in KB. (FileFunc's GetSize
  ; would show its count in English on the progress line.)
  StrCpy $InstalledSize 0
  !insertmacro EVERY_FILE AddSize
  IntOp $0 $InstalledSize / 1024
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
FunctionEnd

; ZOREL_CHECK_FILES's callback: adds the size of the file $R9.
Function AddSize
  ClearErrors
  FileOpen $2 $R9 r
  ${IfNot} ${Errors}
    FileSeek $2 0 END $3
    FileClose $2
    IntOp $InstalledSize $InstalledSize + $3
  ${EndIf}
FunctionEnd

; The new version works: the old one goes (its parts here, or the whole
; installation in the folder it was moved from).
Function Settle
  ${If} $Swapped == "1"
    Push $Old
    Call CleanFolder
    StrCpy $Swapped ""
  ${EndIf}
  ${If} $PrevDir != ""
    Push $PrevDir
    Call CleanFolder
    StrCpy $PrevDir ""
  ${EndIf}
FunctionEnd

; The new version did not start ($0 its launcher's exit code): stopped, and
; the old one put back, listed and started again if it ran before.
Function RollBack
  Push $0
  ${RunLauncher} "$Launcher" "--stop"
  Call SwapBack
  StrCpy $1 $OldVersion
  Call WriteEntry
  ${If} $WasRunning == "1"
    StrCpy $0 "--background"
    Call StartOrganism
  ${EndIf}
  Pop $0
  ${FailWith} "${T_ROLLED_BACK}"
FunctionEnd

; The end of an installation: with $OpenNow the panel and the page, else the
; organism alone. An upgrade or a move waits until the new version answers
; (--background ends with 0 then, the page opened) and rolls back when it
; does not; a plain start after it would open the page a second time.
Function StartNew
  ${If} $Swapped != "1"
  ${AndIf} $PrevDir == ""
    ${If} $OpenNow == "1"
      StrCpy $0 ""
    ${Else}
      StrCpy $0 "--background"
    ${EndIf}
    Call StartOrganism
    Return
  ${EndIf}
  SetOutPath "$INSTDIR"
  ${RunLauncher} "$INSTDIR\ZOREL.exe" "--background"
  SetOutPath "$TEMP"
  ${If} $0 == 0
    Call Settle
  ${ElseIf} $Swapped == "1"
    Call RollBack
  ${Else}
    ${FailWith} "${T_START_FAILED}"
  ${EndIf}
FunctionEnd

; --- Sections, in the order they run ----------------------------------------------

Section "-Preparar"
  Push $INSTDIR
  Call FullPath
  Pop $Base
  StrCpy $Swapped ""
  StrCpy $Upgrade ""
  ${If} ${FileExists} "$INSTDIR\ZOREL.exe"
    StrCpy $Upgrade "1"
    ReadRegStr $OldVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${EndIf}
  ; One installation per user: one listed in another folder moves here, and
  ; goes from there once this one works.
  StrCpy $PrevDir ""
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    Push $0
    Call FullPath
    Pop $0
    ${If} $0 != $Base
    ${AndIf} ${FileExists} "$0\ZOREL.exe"
      StrCpy $PrevDir $0
    ${EndIf}
  ${EndIf}
  ${If} $Upgrade == "1"
    ${Step} "${T_STEP_FILES}"
    StrCpy $1 $Base
    StrCpy $2 "nuevo"
    Call FreeSibling
    StrCpy $Stage $R9
    StrCpy $2 "anterior"
    Call FreeSibling
    StrCpy $Old $R9
    ; The new files, the record of the choice and the uninstaller, all in
    ; the sibling: the installation and the organism are not touched yet.
    StrCpy $INSTDIR $Stage
    SetDetailsPrint none
    SetOverwrite on
    ClearErrors
    !insertmacro ZOREL_INSTALL_FILES
    ${IfNot} ${Errors}
      Call WriteMeta
      ${If} $0 == "ok"
        WriteUninstaller "$INSTDIR\${UNINSTALLER}"
      ${Else}
        SetErrors
      ${EndIf}
    ${EndIf}
    StrCpy $INSTDIR $Base
    SetOutPath "$TEMP"
    ${If} ${Errors}
      Push $Stage
      Call CleanFolder
      ${FailWith} "${T_STAGE_FAILED}"
      Abort
    ${EndIf}
  ${EndIf}
SectionEnd

Section "-Detener lo que corre"
  ${If} $Upgrade == "1"
  ${OrIf} $PrevDir != ""
    ${Step} "${T_STEP_STOP}"
    ; Whether the organism runs now, to start it again if the files turn
    ; out to be held and the user gives up.
    Call QueryProfile
    SetOutPath "$TEMP"
    stop:
      ; The launcher this installer carries stops the profile's organism
      ; wherever it runs from, and holds none of the installed files.
      ; Its exit code only says whether the organism still runs; what
      ; counts is whether the files can be replaced.
      Call StopOrganism
      ${If} $Upgrade == "1"
        Call FindHeldFiles
      ${EndIf}
      ${If} $Held != ""
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${T_FILES_HELD}" /SD IDCANCEL IDRETRY stop
        Push $Stage
        Call CleanFolder
        ${If} $WasRunning == "1"
          StrCpy $0 "--background"
          Call StartOrganism
        ${EndIf}
        SetErrorLevel ${EXIT_FAILED}
        Abort
      ${EndIf}
  ${EndIf}
SectionEnd

; On a new installation, written before the files: one cut short (a kill, a
; full disk) is listed in Settings › Apps, and its uninstaller removes what
; was copied. An upgrade keeps the old entry until its files are swapped; a
; move keeps the entry of the old folder until the new one is complete.
Section "-Entrada en Aplicaciones"
  ${If} $Upgrade != "1"
  ${AndIf} $PrevDir == ""
    ${Step} "${T_STEP_ENTRY}"
    CreateDirectory "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    StrCpy $1 "${VERSION}"
    Call WriteEntry
  ${EndIf}
SectionEnd

Section "-Archivos"
  ${Step} "${T_STEP_FILES}"
  ${If} $Upgrade == "1"
    Call SwapIn
    ${If} $SwapFailed != ""
      ${If} $WasRunning == "1"
        StrCpy $0 "--background"
        Call StartOrganism
      ${EndIf}
      ${FailWith} "${T_SWAP_FAILED}"
      Abort
    ${EndIf}
  ${Else}
    SetDetailsPrint textonly
    SetOverwrite on
    ClearErrors
    !insertmacro ZOREL_INSTALL_FILES
    SetDetailsPrint none
    ${If} ${Errors}
      ${FailWith} "${T_FILES_FAILED}"
      Abort
    ${EndIf}
    ${If} $PrevDir != ""
      WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${EndIf}
  ${EndIf}
SectionEnd

Section "-Registro del instalador"
  ${Step} "${T_STEP_LOOK}"
  Call WriteMeta
  ${If} $0 != "ok"
    ${FailWith} "${T_META_FAILED}"
    Abort
  ${EndIf}
  SetOutPath "$INSTDIR"
  ${RunLauncher} "$INSTDIR\ZOREL.exe" "--apply-install-selection"
  ${If} $0 != 0
    ${FailWith} "${T_APPLY_FAILED}"
  ${EndIf}
SectionEnd

Section "-Accesos del menu Inicio"
  ${Step} "${T_STEP_SHORTCUTS}"
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\ZOREL"
  CreateShortcut "$SMPROGRAMS\ZOREL\ZOREL.lnk" "$INSTDIR\ZOREL.exe" "" "$INSTDIR\ZOREL.exe" 0
  CreateShortcut "$SMPROGRAMS\ZOREL\${T_SHORTCUT_STOP}.lnk" "$INSTDIR\ZOREL.exe" "--stop" "$INSTDIR\ZOREL.exe" 0
  ${If} ${FileExists} "$INSTDIR\${MANUAL}"
    CreateShortcut "$SMPROGRAMS\ZOREL\${T_SHORTCUT_MANUAL}.lnk" "$INSTDIR\${MANUAL}"
  ${Else}
    Delete "$SMPROGRAMS\ZOREL\${T_SHORTCUT_MANUAL}.lnk"
  ${EndIf}
  SetOutPath "$TEMP"
SectionEnd

Section "-Entrada completa"
  ${Step} "${T_STEP_ENTRY}"
  StrCpy $1 "${VERSION}"
  Call WriteEntry
SectionEnd

; With pages, the finish page starts it (FinishLeave).
Section "-Arranque"
  ${If} ${Silent}
    ; A moved installation's logon start names the new folder.
    ${If} $PrevDir != ""
    ${AndIf} $AutostartOn == "1"
      StrCpy $Autostart "1"
    ${EndIf}
    ${If} $Autostart == "1"
      Call EnableAutostart
    ${EndIf}
    ${If} $NoStart != "1"
      StrCpy $OpenNow ""
      Call StartNew
    ${Else}
      Call Settle
    ${EndIf}
  ${EndIf}
SectionEnd

; --- The uninstaller ----------------------------------------------------------------

Function un.onInit
  !insertmacro ONE_AT_A_TIME
  StrCpy $DeleteData ""
  StrCpy $Failed ""
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DELETEDATA" $0
  ${IfNot} ${Errors}
    StrCpy $DeleteData "1"
  ${EndIf}
FunctionEnd

Function un.DataPage
  !insertmacro MUI_HEADER_TEXT "${T_UN_DATA_TITLE}" "${T_UN_DATA_SUBTITLE}"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 60u "${T_UN_DATA_TEXT}"
  Pop $0
  ${NSD_CreateCheckbox} 0 70u 100% 12u "${T_UN_DATA_DELETE}"
  Pop $DataBox
  ${If} $DeleteData == "1"
    ${NSD_Check} $DataBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.DataPageLeave
  ${NSD_GetState} $DataBox $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $DeleteData "1"
  ${Else}
    StrCpy $DeleteData ""
  ${EndIf}
FunctionEnd

; The data step's one folder: removed whole, unless the install folder is
; it, lies in it or holds it (an installation of an older version could be
; there): then whatever the user put beside the program stays, and the user
; is told which folder was kept.
!macro UN_DELETE_DATA DIR
  Push "${DIR}"
  Call un.FullPath
  Pop $R1
  Push $0
  Push $R1
  Call un.Within
  Pop $3
  ${If} $3 != "1"
    Push $R1
    Push $0
    Call un.Within
    Pop $3
  ${EndIf}
  ${If} $3 == "1"
    MessageBox MB_ICONINFORMATION|MB_OK "${T_UN_DATA_KEPT}" /SD IDOK
  ${Else}
    RMDir /r "$R1"
  ${EndIf}
!macroend

Section "Uninstall"
  ${Step} "${T_STEP_STOP}"
  ; Nothing of the uninstaller's may keep the folder in use: the launcher
  ; it carries stops the organism and removes the logon start, whether or
  ; not the installed one is still there (both find this user's organism
  ; and logon task the same way from any folder).
  InitPluginsDir
  SetOutPath "$PLUGINSDIR\launcher"
  File "${STAGE}/ZOREL.exe"
  StrCpy $Launcher "$PLUGINSDIR\launcher\ZOREL.exe"
  SetOutPath "$TEMP"
  Call un.QueryProfile

  ; Every file it will delete is checked before the first goes: either all
  ; of them go, or nothing does and the entry stays.
  stop:
    Call un.StopOrganism
    ${If} $0 != 0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${T_UN_STILL_RUNS}" /SD IDCANCEL IDRETRY stop
      SetErrorLevel ${EXIT_FAILED}
      Abort
    ${EndIf}
    Call un.FindHeldFiles
    StrCpy $R9 "$INSTDIR\install_meta.json"
    Call un.NoteHeldFile
    ${If} $Held != ""
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${T_UN_FILES_HELD}" /SD IDCANCEL IDRETRY stop
      ${If} $WasRunning == "1"
      ${AndIf} ${FileExists} "$INSTDIR\ZOREL.exe"
        SetOutPath "$INSTDIR"
        Exec '"$INSTDIR\ZOREL.exe" --background'
        SetOutPath "$TEMP"
      ${EndIf}
      SetErrorLevel ${EXIT_FAILED}
      Abort
    ${EndIf}
  ${Step} "${T_UN_STEP_AUTOSTART}"
  ${RunLauncher} "$Launcher" "--disable-autostart"
  ${If} $0 != 0
    ${FailWith} "${T_UN_AUTOSTART_FAILED}"
  ${EndIf}

  ; Only what the installer put there; files of the user's stay, and with
  ; them their folders.
  ${Step} "${T_UN_STEP_FILES}"
  ClearErrors
  !insertmacro ZOREL_UNINSTALL_FILES
  Delete "$INSTDIR\install_meta.json"
  ${If} ${Errors}
    ; Something took a file between the check and the delete: the
    ; uninstaller, its entry and the Start-menu folder stay, so that it can
    ; be run again.
    ${FailWith} "${T_UN_LEFT_OVER}"
  ${Else}
    ; Run in place (_?=), it cannot delete itself, and says so by leaving
    ; itself and the folder behind; run from its temporary copy, it can.
    ${If} $EXEPATH != "$INSTDIR\${UNINSTALLER}"
      Delete "$INSTDIR\${UNINSTALLER}"
    ${EndIf}
    Delete "$SMPROGRAMS\ZOREL\ZOREL.lnk"
    Delete "$SMPROGRAMS\ZOREL\${T_SHORTCUT_STOP}.lnk"
    Delete "$SMPROGRAMS\ZOREL\${T_SHORTCUT_MANUAL}.lnk"
    RMDir "$SMPROGRAMS\ZOREL"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  !insertmacro ZOREL_UNINSTALL_FOLDERS
  RMDir "$INSTDIR"

  ${If} $DeleteData == "1"
    ${Step} "${T_UN_STEP_DATA}"
    Push $INSTDIR
    Call un.FullPath
    Pop $0
    !insertmacro PROFILE_FOLDERS $1 $2
    !insertmacro UN_DELETE_DATA "$1\.config\zorel"
    !insertmacro UN_DELETE_DATA "$1\.zorel"
    !insertmacro UN_DELETE_DATA "$2\ZOREL"
  ${EndIf}
SectionEnd
