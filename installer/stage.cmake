# Gathers what the installer packs into STAGE and lists it for zorel.nsi in
# FILES_NSH: the macro ZOREL_INSTALL_FILES extracts every file into its
# folder below $INSTDIR, ZOREL_UNINSTALL_FILES deletes exactly those files
# and then the folders they made, deepest first (RMDir without /r leaves a
# folder that still holds something of the user's). ZOREL_CHECK_FILES FUNC
# calls FUNC with each of those files' installed path in $R9, so that the
# installer and the uninstaller can tell which of them are in use before
# they touch any. ZOREL_TOP_ITEMS FUNC calls FUNC with each file and folder
# at the top of the installation in $R9 (ZOREL.exe, python, app, docs), the
# parts an upgrade swaps in by renames.
#
# Variables: STAGE, FILES_NSH, LAUNCHER (ZOREL.exe), PAYLOAD (a release's
# folder with python/, app/, docs/, or empty), ENGINE (the stand-in engine),
# DEMO (the demo organism's sources), PYTHON (for the demo manual), and the
# signing variables of sign.cmake (OSSLSIGNCODE empty: no signing).
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY_FILE ${LAUNCHER} ${STAGE}/ZOREL.exe)

if(PAYLOAD)
  foreach(dir python app docs)
    file(COPY ${PAYLOAD}/${dir} DESTINATION ${STAGE})
  endforeach()
else()
  # The stand-in engine serves as the embedded interpreter; the demo
  # organism's entry script stands where a release has the engine's.
  file(MAKE_DIRECTORY ${STAGE}/python ${STAGE}/app/sinterna/web ${STAGE}/app/config ${STAGE}/docs)
  file(COPY_FILE ${ENGINE} ${STAGE}/python/python.exe)
  file(COPY_FILE ${DEMO}/engine/bootstrap_desktop.py ${STAGE}/app/sinterna/web/bootstrap_desktop.py)
  foreach(name organelos.yml hardware.yml organismo.env)
    file(COPY_FILE ${DEMO}/config/${name} ${STAGE}/app/config/${name})
  endforeach()
  if(NOT PYTHON)
    message(FATAL_ERROR "python3 is needed to write the demo manual")
  endif()
  execute_process(COMMAND ${PYTHON} ${DEMO}/make_manual.py
    ${STAGE}/docs/MANUAL_pagina_organismo_ZOREL.pdf RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "The demo manual could not be written")
  endif()
endif()

if(OSSLSIGNCODE)
  set(FILE ${STAGE}/ZOREL.exe)
  include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)
endif()

# NSIS reads "$" as the start of a variable; a file name holding one is
# written "$$".
function(nsis_text out text)
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${STAGE} LIST_DIRECTORIES false ${STAGE}/*)
list(SORT files)
set(install "!macro ZOREL_INSTALL_FILES\n")
set(uninstall "!macro ZOREL_UNINSTALL_FILES\n")
set(check "!macro ZOREL_CHECK_FILES FUNC\n")
set(tops)
set(dirs)
set(folders)
set(current_dir "-")
foreach(rel IN LISTS files)
  get_filename_component(dir "${rel}" DIRECTORY)
  string(REPLACE "/" "\\" win "${rel}")
  nsis_text(win "${win}")
  nsis_text(src "${STAGE}/${rel}")
  if(NOT dir STREQUAL current_dir)
    set(current_dir "${dir}")
    string(REPLACE "/" "\\" windir "${dir}")
    nsis_text(windir "${windir}")
    if(dir STREQUAL "")
      string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "  SetOutPath \"$INSTDIR\\${windir}\"\n")
    endif()
    # Every folder on the way, for the uninstaller.
    while(NOT dir STREQUAL "")
      list(APPEND dirs "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
  endif()
  string(APPEND install "  File \"${src}\"\n")
  string(APPEND uninstall "  Delete \"$INSTDIR\\${win}\"\n")
  string(APPEND check "  StrCpy $R9 \"$INSTDIR\\${win}\"\n  Call \${FUNC}\n")
  string(REGEX REPLACE "/.*" "" top "${rel}")
  list(APPEND tops "${top}")
endforeach()
string(APPEND install "  SetOutPath \"$INSTDIR\"\n!macroend\n")
list(REMOVE_DUPLICATES dirs)
# The longest paths first: a folder's subfolders go before it.
set(keyed)
foreach(dir IN LISTS dirs)
  string(LENGTH "${dir}" n)
  math(EXPR n "100000 - ${n}")
  list(APPEND keyed "${n}|${dir}")
endforeach()
list(SORT keyed)
foreach(entry IN LISTS keyed)
  string(REGEX REPLACE "^[0-9]+\\|" "" dir "${entry}")
  string(REPLACE "/" "\\" windir "${dir}")
  nsis_text(windir "${windir}")
  string(APPEND folders "  RMDir \"$INSTDIR\\${windir}\"\n")
endforeach()
string(APPEND uninstall "!macroend\n!macro ZOREL_UNINSTALL_FOLDERS\n${folders}!macroend\n")
string(APPEND check "!macroend\n!macro ZOREL_TOP_ITEMS FUNC\n")
list(REMOVE_DUPLICATES tops)
foreach(top IN LISTS tops)
  nsis_text(top "${top}")
  string(APPEND check "  StrCpy $R9 \"${top}\"\n  Call \${FUNC}\n")
endforeach()
string(APPEND check "!macroend\n")
file(WRITE ${FILES_NSH} "; Written by installer/stage.cmake from ${STAGE}.\n${install}${uninstall}${check}")
