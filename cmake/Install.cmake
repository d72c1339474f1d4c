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
# `make install-user` (scripts/install-user) installs with the prefix
# $XDG_DATA_HOME/<id>/versions/current into a staging folder, so that the desktop
# entry and the actions name the programs through the "current" link, and then
# renames the release into versions/<version>: the layout the program updates
# itself in.
install(TARGETS quorvane TorvikPDFOptimize RUNTIME DESTINATION bin)
install(TARGETS TorvikFinder RUNTIME DESTINATION libexec/quorvane)
install(DIRECTORY ${QV_SHARE_DIR}/ DESTINATION share/quorvane)
install(FILES ${CMAKE_SOURCE_DIR}/share/icons/hicolor/scalable/apps/quorvane.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${QV_BUNDLE_IDENTIFIER}.svg)

# The desktop entry, the metadata and the actions name the installed programs by
# their full paths: they are written at install time, for the prefix given then
# (`cmake --install build --prefix P`), from the templates the program also
# writes its per-user copies from.
install(CODE "
  set(QV_BUNDLE_IDENTIFIER \"${QV_BUNDLE_IDENTIFIER}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(QV_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(QV_SHARE_DIR \"${QV_SHARE_DIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/InstallDesktopFiles.cmake\")
")
