# Installation under a prefix:
#   bin/quorvane, bin/TorvikPDFOptimize
#   libexec/quorvane/TorvikFinder                   the file managers' hand-off helper
#   share/quorvane/                                 configuration, keys, icons, action templates
#   share/applications/<id>.desktop                 the desktop entry (files opened with the program)
#   share/metainfo/<id>.metainfo.xml                AppStream metadata
#   share/icons/hicolor/scalable/apps/<id>.svg      the application icon
#   share/nemo/actions/<id>.nemo_action             the Nemo action
#   share/kio/servicemenus/<id>.desktop             the Dolphin service menu
#   lib/<multiarch>/nautilus/extensions-4/          the Nautilus menu provider, when built
# <id> is the bundle identifier of share/quorvane/bundle.json. The installed program
# reads its configuration from <prefix>/share/quorvane only (the folder layout is
# fixed: bin/../share/quorvane). The hand-off URL scheme is not registered as a URL
# handler: a web page could otherwise fill the queue.
set(QV_INSTALL_BINARY ${CMAKE_INSTALL_PREFIX}/bin/quorvane)
set(QV_INSTALL_FINDER ${CMAKE_INSTALL_PREFIX}/libexec/quorvane/TorvikFinder)

install(TARGETS quorvane TorvikPDFOptimize RUNTIME DESTINATION bin)
install(TARGETS TorvikFinder RUNTIME DESTINATION libexec/quorvane)
install(DIRECTORY ${QV_SHARE_DIR}/ DESTINATION share/quorvane)

set(QV_GENERATED_SHARE ${CMAKE_BINARY_DIR}/generated/share)
configure_file(${CMAKE_SOURCE_DIR}/share/applications/quorvane.desktop.in
               ${QV_GENERATED_SHARE}/${QV_BUNDLE_IDENTIFIER}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/share/metainfo/quorvane.metainfo.xml.in
               ${QV_GENERATED_SHARE}/${QV_BUNDLE_IDENTIFIER}.metainfo.xml @ONLY)
install(FILES ${QV_GENERATED_SHARE}/${QV_BUNDLE_IDENTIFIER}.desktop DESTINATION share/applications)
install(FILES ${QV_GENERATED_SHARE}/${QV_BUNDLE_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/share/icons/hicolor/scalable/apps/quorvane.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${QV_BUNDLE_IDENTIFIER}.svg)

# The actions for every user, from the templates the program also writes per-user
# copies from. The helper's path goes in quoted, as the program quotes it.
string(REPLACE "'" "'\\''" QV_FINDER_SHELL "${QV_INSTALL_FINDER}")
set(QV_FINDER_SHELL "'${QV_FINDER_SHELL}'")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" QV_FINDER_EXEC "${QV_INSTALL_FINDER}")
string(REPLACE "\\" "\\\\" QV_FINDER_EXEC "${QV_FINDER_EXEC}")
string(REPLACE "%" "%%" QV_FINDER_EXEC "${QV_FINDER_EXEC}")
set(QV_FINDER_EXEC "\"${QV_FINDER_EXEC}\"")
foreach(action nemo dolphin)
  if(action STREQUAL "nemo")
    set(template nemo.nemo_action.in)
    set(TORVIK_FINDER ${QV_FINDER_SHELL})
    set(target ${QV_BUNDLE_IDENTIFIER}.nemo_action)
    set(destination share/nemo/actions)
  else()
    set(template dolphin.desktop.in)
    set(TORVIK_FINDER ${QV_FINDER_EXEC})
    set(target ${QV_BUNDLE_IDENTIFIER}.desktop)
    set(destination share/kio/servicemenus)
  endif()
  set(APP_ID ${QV_BUNDLE_IDENTIFIER})
  configure_file(${QV_SHARE_DIR}/filemanager/${template} ${QV_GENERATED_SHARE}/${action}/${target} @ONLY)
  install(FILES ${QV_GENERATED_SHARE}/${action}/${target} DESTINATION ${destination})
endforeach()
