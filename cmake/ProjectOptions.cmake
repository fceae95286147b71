# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(MC_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(MC_SANITIZE_THREAD)
  if(MC_SANITIZE OR MC_BUILD_FUZZ)
    message(FATAL_ERROR "MC_SANITIZE_THREAD cannot be combined with MC_SANITIZE or MC_BUILD_FUZZ")
  endif()
  # -O1 keeps the instrumented programs fast enough for the integration tests
  # while the reports still point at the right lines. -Wno-tsan: Boost.Asio's
  # handler fences (std_fenced_block) draw a warning in every file that runs
  # handlers; its queues are ordered by mutexes, which the checker does see.
  add_compile_options(-fsanitize=thread -O1 -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

if(MC_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MC_BUILD_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own code builds warning-free with -Wall -Wextra.
function(mc_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# mc_library(<name> [HEADER_ONLY] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]):
# the one library of the current folder (see Layering.cmake). DEPS are passed
# on to its dependants, PRIVATE_DEPS are not.
function(mc_library name)
  cmake_parse_arguments(ARG "HEADER_ONLY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_HEADER_ONLY)
    add_library(${name} INTERFACE ${ARG_SOURCES})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    mc_warnings(${name})
  endif()
  mc_home(${name})
endfunction()
