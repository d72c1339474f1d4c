# Run at install time (from cmake/Install.cmake): writes the desktop entry, the
# AppStream metadata and the Nemo and Dolphin actions for the prefix being
# installed to, under $DESTDIR when set. The helper's path goes into the actions
# quoted the way the program quotes it in its per-user copies.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}${prefix}")
set(QV_INSTALL_BINARY "${prefix}/bin/quorvane")
set(finder "${prefix}/libexec/quorvane/TorvikFinder")
set(APP_ID "${QV_BUNDLE_IDENTIFIER}")

string(REPLACE "'" "'\\''" shell "${finder}")
set(shell "'${shell}'")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${finder}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(exec "\"${exec}\"")
# The program in the desktop entry's Exec key: quoted like the helper when its
# path holds anything but plain characters; TryExec takes the path as it is.
set(QV_INSTALL_EXEC "${QV_INSTALL_BINARY}")
if(NOT QV_INSTALL_BINARY MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" QV_INSTALL_EXEC "${QV_INSTALL_BINARY}")
  string(REPLACE "\\" "\\\\" QV_INSTALL_EXEC "${QV_INSTALL_EXEC}")
  string(REPLACE "%" "%%" QV_INSTALL_EXEC "${QV_INSTALL_EXEC}")
  set(QV_INSTALL_EXEC "\"${QV_INSTALL_EXEC}\"")
endif()

function(qv_write template target)
  configure_file("${template}" "${root}/${target}" @ONLY)
  message(STATUS "Installing: ${root}/${target}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

qv_write("${QV_SOURCE_DIR}/share/applications/quorvane.desktop.in" "share/applications/${APP_ID}.desktop")
qv_write("${QV_SOURCE_DIR}/share/metainfo/quorvane.metainfo.xml.in" "share/metainfo/${APP_ID}.metainfo.xml")
set(TORVIK_FINDER "${shell}")
qv_write("${QV_SHARE_DIR}/filemanager/nemo.nemo_action.in" "share/nemo/actions/${APP_ID}.nemo_action")
set(TORVIK_FINDER "${exec}")
qv_write("${QV_SHARE_DIR}/filemanager/dolphin.desktop.in" "share/kio/servicemenus/${APP_ID}.desktop")
