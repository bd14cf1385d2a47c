# Signs one Windows program in place with osslsigncode (Authenticode,
# SHA-256). Variables: FILE, OSSLSIGNCODE, CERT, KEY, PASSWORD_FILE and
# TIMESTAMP_URL (both may be empty). Run by stage.cmake for ZOREL.exe and by
# makensis for the installer and the uninstaller it writes.
set(args sign -h sha256 -n ZOREL -certs ${CERT} -key ${KEY})
if(PASSWORD_FILE)
  list(APPEND args -readpass ${PASSWORD_FILE})
endif()
if(TIMESTAMP_URL)
  list(APPEND args -ts ${TIMESTAMP_URL})
endif()
file(REMOVE ${FILE}.signed)
execute_process(COMMAND ${OSSLSIGNCODE} ${args} -in ${FILE} -out ${FILE}.signed
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT code EQUAL 0)
  file(REMOVE ${FILE}.signed)
  message(FATAL_ERROR "osslsigncode could not sign ${FILE}:\n${out}")
endif()
file(RENAME ${FILE}.signed ${FILE})
