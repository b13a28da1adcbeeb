# Headers are included by their bare names from many include folders, and the SDK installs them
# into one folder: two headers of one name would make an #include take whichever folder comes
# first, which an incremental build does not show. Refused at configure time, and again whenever a
# header is added.
file(GLOB_RECURSE pf_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/framework/*.h ${PROJECT_SOURCE_DIR}/midas/*.h ${PROJECT_SOURCE_DIR}/pulsegram/*.h
  ${PROJECT_SOURCE_DIR}/modules/*.h ${PROJECT_SOURCE_DIR}/host/*.h ${PROJECT_SOURCE_DIR}/tests/*.h
  ${PROJECT_SOURCE_DIR}/bench/*.h ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/python/*.h)
set(pf_header_names)
set(pf_header_paths)
foreach(header IN LISTS pf_headers)
  get_filename_component(name ${header} NAME)
  list(FIND pf_header_names ${name} at)
  if(NOT at EQUAL -1)
    list(GET pf_header_paths ${at} other)
    message(FATAL_ERROR "Two headers are named ${name}: ${other} and ${header}. Headers are included "
      "by their names alone; give one of them another name.")
  endif()
  list(APPEND pf_header_names ${name})
  list(APPEND pf_header_paths ${header})
endforeach()
