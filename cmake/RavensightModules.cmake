# Helpers shared by every deliverable's CMakeLists.

# Gives a module (program, library or plug-in) its string table and icons.
# `script` is a resource script relative to the calling folder:
#   STRING <id> "text with \"C\" escapes"
#   ICON <id> relative/path/to/icon.png
# "@RV_VERSION@" in a text is the project's version, its one source.
# The tool rvrc turns it into data under the symbol rv_module_resources,
# which LoadString and LoadIcon find through the module's handle.
function(rv_module_resources target script)
  set(in ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND rvrc ${in} ${out} ${out}.d RV_VERSION=${PROJECT_VERSION}
    DEPENDS rvrc ${in}
    DEPFILE ${out}.d
    COMMENT "Resources of ${target}")
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE rvplatform_headers)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "-Wl,--export-dynamic-symbol=rv_module_resources")
  endif()
endfunction()

# Flags that keep a loadable module's symbols to itself, so that two modules
# never share a symbol and dlclose really unloads one.
function(rv_module_flags target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON PREFIX "")
  # g++ only: clang (the fuzz build) neither has nor needs the flag.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# A protocol plug-in: plugins/<name>.rvplugin beside the program.
function(rv_add_plugin name)
  cmake_parse_arguments(P "" "OUTPUT_DIR;SUFFIX" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${RV_PLUGIN_DIR})
  endif()
  if(NOT P_SUFFIX)
    set(P_SUFFIX ".rvplugin")
  endif()
  add_library(${name} MODULE ${P_SOURCES})
  # The program's own plug-ins are part of what it needs to run.
  if("${P_OUTPUT_DIR}" STREQUAL "${RV_PLUGIN_DIR}")
    add_dependencies(program ${name})
    set_property(GLOBAL APPEND PROPERTY RV_PROGRAM_PLUGINS ${name})
  endif()
  # Libraries over the framework (rv_link_framework) see that it is linked whole.
  set_target_properties(${name} PROPERTIES RV_PLUGIN ON)
  rv_module_flags(${name})
  set_target_properties(${name} PROPERTIES SUFFIX ${P_SUFFIX}
                        LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  target_link_libraries(${name} PRIVATE RVServices ${P_LIBRARIES})
endfunction()

# A library that calls into the plug-in framework: a plug-in links the
# framework whole already (and may not name it twice), anything else (tests)
# gets it after the library.
function(rv_link_framework target)
  target_link_libraries(${target} INTERFACE "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:RV_PLUGIN>>>:rvframework>")
endfunction()

# The files the program reads beside itself, made in `folder` by the target
# `target`: the help pages (app/help/ into help/) and the built-in icon
# plug-in (icons/Default.rvi). Nothing writes them at run time, so the
# installed program's folder may be read-only.
function(rv_program_files target folder)
  file(GLOB pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/help/*)
  set(outputs ${folder}/icons/Default.rvi)
  foreach(page ${pages})
    get_filename_component(name ${page} NAME)
    add_custom_command(OUTPUT ${folder}/help/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/help
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${folder}/help/${name}
      DEPENDS ${page})
    list(APPEND outputs ${folder}/help/${name})
  endforeach()
  add_custom_command(OUTPUT ${folder}/icons/Default.rvi
    COMMAND rvdefaulticon ${folder}/icons
    DEPENDS rvdefaulticon
    COMMENT "Default icon plug-in in ${folder}/icons")
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
