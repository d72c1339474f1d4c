# Libraries whose sources are grouped in sub-folders by concept: the files include
# each other by bare name, so every concept folder is an include folder too.
#
# qv_concept_folders(SOURCES_VAR FOLDERS_VAR BASE [EXCLUDE name...]) collects the
# *.cpp, *.c and *.h files of BASE and of each of its direct sub-folders (but the
# ones named in EXCLUDE, which are libraries or programs of their own) and lists
# those folders. Headers are listed too, so that a new header re-runs the
# configuration and AUTOMOC sees its Q_OBJECT classes in an incremental build.
function(qv_concept_folders sources_var folders_var base)
  cmake_parse_arguments(C "" "" "EXCLUDE" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${base} ${base}/*)
  set(folders ${base})
  foreach(child ${children})
    if(IS_DIRECTORY ${base}/${child} AND NOT child IN_LIST C_EXCLUDE)
      list(APPEND folders ${base}/${child})
    endif()
  endforeach()
  set(sources "")
  foreach(folder ${folders})
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c ${folder}/*.h)
    list(APPEND sources ${found})
  endforeach()
  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${folders_var} ${folders} PARENT_SCOPE)
endfunction()

# qv_autogen_follows_sources(TARGET source...): AUTOMOC re-scans only the headers
# it saw before (the timestamp of its step depends on those alone), so a Q_OBJECT
# header added in an incremental build would get no moc file. When the list of
# sources changes, the step's timestamp is removed and AUTOMOC runs again.
function(qv_autogen_follows_sources target)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${ARGN}")
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
