# Reads every #include "..." of the programs' sources under ROOT and fails,
# naming file, line and rule, on one that runs upward or sideways:
#
#   platform/                      platform/
#   platform/portable/, win32/     platform/ and their own folder
#   platform/contract/ (tests)     platform/, its own folder and tests/
#   manifest/ < registry/ < record/ < seal/ < install/ < startup/ < check/
#                                  platform/ and the core folders up to their own
#   app/                           platform/, the core and app/
#   app/portable/, app/win32/      app/'s, and platform/portable/ or platform/win32/
#
# tests/, tools/, bench/ and *_test.cc may include anything.
#
# The sources are every file of those folders, found here: no other list
# of them is kept.
#
#   cmake -DROOT=<source folder> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
cmake_policy(SET CMP0007 NEW)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers.cmake: ROOT is not set")
endif()

set(core_order manifest registry record seal install startup check)

# The folders that files of |unit| may include, into |out|.
function(allowed_units unit out)
  set(allowed "")
  if(unit STREQUAL "platform")
  elseif(unit STREQUAL "platform/portable" OR unit STREQUAL "platform/win32")
    list(APPEND allowed platform)
  elseif(unit STREQUAL "platform/contract")
    list(APPEND allowed platform tests)
  elseif(unit IN_LIST core_order)
    list(FIND core_order ${unit} at)
    list(SUBLIST core_order 0 ${at} below)
    list(APPEND allowed platform ${below})
  elseif(unit STREQUAL "app")
    list(APPEND allowed platform ${core_order})
  elseif(unit STREQUAL "app/portable" OR unit STREQUAL "app/win32")
    string(REPLACE "app/" "platform/" layer ${unit})
    list(APPEND allowed platform ${layer} ${core_order} app)
  endif()
  list(APPEND allowed ${unit})
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# The rule of |unit|, in words, into |out|.
function(rule_text unit out)
  allowed_units(${unit} allowed)
  list(REMOVE_DUPLICATES allowed)
  list(JOIN allowed "/, " text)
  if(unit IN_LIST core_order)
    set(${out} "${unit}/ (the core) may include ${text}/ only" PARENT_SCOPE)
  else()
    set(${out} "${unit}/ may include ${text}/ only" PARENT_SCOPE)
  endif()
endfunction()

# The folder that decides what |path| (below ROOT) may include or be
# included by, into |out|; empty for the tests, tools and benchmarks.
function(unit_of path out)
  set(unit "")
  if(path MATCHES "^(platform/(portable|win32|contract))/")
    set(unit ${CMAKE_MATCH_1})
  elseif(path MATCHES "^(app/(portable|win32))/")
    set(unit ${CMAKE_MATCH_1})
  elseif(path MATCHES "^(platform|app|manifest|registry|record|seal|install|startup|check)/")
    set(unit ${CMAKE_MATCH_1})
  elseif(path MATCHES "^(tests|tools|bench)/")
    set(unit ${CMAKE_MATCH_1})
  endif()
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

# Headers the build makes, by the name they are included as, and the folder
# whose rules they follow.
set(generated_run_events.h platform/win32)
set(generated_run_events.rc platform/win32)

# Folders of the source tree, which an include names in quotes.
set(source_folders "platform|app|manifest|registry|record|seal|install|startup|check|tests|tools|bench")
# The system's own interfaces, and the standard library's way to the disk:
# the core and the ports reach the world through the ports alone.
set(system_headers "^(windows|winternl|winioctl|bcrypt|aclapi|sddl|shlobj|shellapi|commctrl|objbase|unistd|fcntl|dirent|pthread)\\.h$|^(sys|openssl)/|^(filesystem|fstream)$")

set(folders platform app ${core_order})
set(sources "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found RELATIVE "${ROOT}"
    "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.inc"
    "${ROOT}/${folder}/*.def" "${ROOT}/${folder}/*.rc" "${ROOT}/${folder}/*.in")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

set(violations "")
set(count 0)
foreach(file IN LISTS sources)
  if(file MATCHES "_test\\.cc$")
    continue()
  endif()
  unit_of(${file} unit)
  allowed_units(${unit} allowed)
  get_filename_component(dir ${file} DIRECTORY)
  file(READ "${ROOT}/${file}" text)
  # One list element a line: the characters a CMake list treats as its own
  # are of no include's name.
  string(REGEX REPLACE "[][;\\\\]" "_" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      math(EXPR count "${count} + 1")
      string(TOLOWER "${header}" lower)
      if(header MATCHES "^(${source_folders})/")
        list(APPEND violations
          "${file}:${line_number}: includes <${header}>, a header of the source folder: name it in quotes, where its layer is checked")
      elseif(lower MATCHES "${system_headers}" AND NOT unit MATCHES "^(platform|app)/(portable|win32)$")
        list(APPEND violations
          "${file}:${line_number}: includes <${header}>, the system's own interface: only the layers (platform/portable/, platform/win32/) and the programs (app/portable/, app/win32/) reach the system")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    math(EXPR count "${count} + 1")
    # A path that climbs (or starts at the root) would be judged by the
    # folder it names, not the one it reaches.
    if(header MATCHES "(^|/)\\.\\.(/|$)" OR header MATCHES "^/")
      list(APPEND violations
        "${file}:${line_number}: includes \"${header}\", a path that climbs out of its folder: name the header from the source folder")
      continue()
    endif()
    # A header is named from the source folder; one beside its includer, or
    # one the build makes, by its name alone.
    if(EXISTS "${ROOT}/${header}" OR EXISTS "${ROOT}/${header}.in")
      unit_of(${header} target)
    elseif(EXISTS "${ROOT}/${dir}/${header}")
      unit_of(${dir}/${header} target)
    elseif(DEFINED generated_${header})
      set(target ${generated_${header}})
    else()
      list(APPEND violations
        "${file}:${line_number}: includes \"${header}\", which is no file of the source folder nor one the build makes")
      continue()
    endif()
    if(target IN_LIST allowed)
      continue()
    endif()
    rule_text(${unit} rule)
    list(APPEND violations
      "${file}:${line_number}: includes \"${header}\" (${target}/): ${rule}")
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations n)
  foreach(violation IN LISTS violations)
    message(NOTICE "${violation}")
  endforeach()
  message(FATAL_ERROR "${n} include(s) run against the layers (cmake/check_layers.cmake)")
endif()
message(STATUS "layers: ${count} includes follow the layers")
