# The layers of the libraries and how the build keeps to them.
#
# Each folder builds one library (its home). The libraries form layers, listed
# bottom first with mc_layers; a library may depend only on libraries of lower
# layers. Each library gets an include root of its own in the build tree that
# holds only its folder (a link to it), and passes it on to its dependants: a
# file can name only headers of the libraries its target links. The CTest test
# "layering" (tools/layering) reads the file mc_write_layering writes and
# checks every quoted #include of every target, and every dependency, against
# the layers.

set(MC_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# mc_layers("<layer>: <folder> ..." ...): the layers, bottom first.
function(mc_layers)
  set(rank 0)
  set(names)
  foreach(entry IN LISTS ARGN)
    if(NOT entry MATCHES "^([^:]+):(.*)$")
      message(FATAL_ERROR "mc_layers: \"${entry}\" is not \"<layer>: <folder> ...\"")
    endif()
    set(name "${CMAKE_MATCH_1}")
    separate_arguments(folders UNIX_COMMAND "${CMAKE_MATCH_2}")
    foreach(folder IN LISTS folders)
      string(MAKE_C_IDENTIFIER "${folder}" key)
      set_property(GLOBAL PROPERTY MC_LAYER_RANK_${key} ${rank})
    endforeach()
    list(APPEND names "${name}")
    math(EXPR rank "${rank} + 1")
  endforeach()
  set_property(GLOBAL PROPERTY MC_LAYER_NAMES "${names}")
endfunction()

# _mc_expose(<root> <folder>): makes <root>/<folder> a link to the source
# folder <folder>, so that <root> as an include directory offers exactly the
# headers of that folder, named "<folder>/<header>".
function(_mc_expose root folder)
  set(link ${root}/${folder})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
endfunction()

# mc_home(<target> [OWN_INCLUDE_DIR <dir>]): <target> is the library of the
# current source folder. Gives it its layer and an include root holding only
# this folder (public to its dependants), or, for a library that publishes a
# folder of its own (a C interface, say), records that folder. One library per
# folder.
function(mc_home target)
  cmake_parse_arguments(ARG "" "OWN_INCLUDE_DIR" "" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${folder}" key)
  get_property(rank GLOBAL PROPERTY MC_LAYER_RANK_${key})
  if(rank STREQUAL "")
    message(FATAL_ERROR "${folder}/ builds the library ${target} but belongs to no layer: add it to mc_layers(...) "
                        "in CMakeLists.txt (and to docs/ARCHITECTURE.md)")
  endif()
  get_property(other GLOBAL PROPERTY MC_HOME_OF_${key})
  if(other)
    message(FATAL_ERROR "${folder}/ builds both ${other} and ${target}: one folder, one library "
                        "(give the second a subfolder of its own)")
  endif()
  set_property(GLOBAL PROPERTY MC_HOME_OF_${key} ${target})
  set_property(GLOBAL APPEND PROPERTY MC_HOMES ${target})
  set_target_properties(${target} PROPERTIES MC_FOLDER ${folder} MC_LAYER ${rank})

  if(ARG_OWN_INCLUDE_DIR)
    get_filename_component(dir ${ARG_OWN_INCLUDE_DIR} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY MC_SOURCE_INCLUDE_DIRS ${dir})
    return()
  endif()
  set(root ${MC_INCLUDE_ROOTS}/${target})
  _mc_expose(${root} ${folder})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# mc_include_folders(<target> <folder> ...): a program's own folders, for a
# program that includes headers of its own.
function(mc_include_folders target)
  set(root ${MC_INCLUDE_ROOTS}/${target})
  foreach(folder IN LISTS ARGN)
    _mc_expose(${root} ${folder})
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# The include root of the tests, benchmarks and fuzz targets: their own
# folders (tests/support, the fuzz entries ...). The libraries they use come
# with the libraries they link.
set(MC_HARNESS_INCLUDE ${MC_INCLUDE_ROOTS}/_harness)
foreach(folder tests fuzz bench)
  _mc_expose(${MC_HARNESS_INCLUDE} ${folder})
endforeach()

function(_mc_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _mc_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# mc_write_layering(<file>): the layers, the libraries' folders, and every
# target's sources and dependencies, one record a line (tab-separated), for
# tools/layering. Called once, after every target exists.
function(mc_write_layering file)
  set(text "root\t${PROJECT_SOURCE_DIR}\n")
  get_property(names GLOBAL PROPERTY MC_LAYER_NAMES)
  set(rank 0)
  foreach(name IN LISTS names)
    string(APPEND text "layer\t${rank}\t${name}\n")
    math(EXPR rank "${rank} + 1")
  endforeach()
  get_property(homes GLOBAL PROPERTY MC_HOMES)
  foreach(home IN LISTS homes)
    get_target_property(folder ${home} MC_FOLDER)
    get_target_property(layer ${home} MC_LAYER)
    string(APPEND text "home\t${home}\t${folder}\t${layer}\n")
  endforeach()
  if(MC_FIRST_QT_LAYER)
    list(FIND names "${MC_FIRST_QT_LAYER}" qtRank)
    string(APPEND text "qtfrom\t${qtRank}\n")
  endif()
  get_property(extraRoots GLOBAL PROPERTY MC_SOURCE_INCLUDE_DIRS)
  foreach(dir IN LISTS extraRoots)
    string(APPEND text "incdir\t${dir}\n")
  endforeach()

  _mc_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    string(APPEND text "target\t${target}\t${type}\n")
    get_target_property(sourceDir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${sourceDir})
      string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" at)
      if(at EQUAL 0)
        string(APPEND text "source\t${target}\t${path}\n")
      endif()
    endforeach()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(items ${target} ${property})
      if(NOT items)
        continue()
      endif()
      set(kind link)
      if(property STREQUAL "INTERFACE_LINK_LIBRARIES")
        set(kind iface)
      endif()
      foreach(item IN LISTS items)
        string(APPEND text "${kind}\t${target}\t${item}\n")
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
