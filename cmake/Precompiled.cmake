# Precompiled headers. In these unoptimised sanitizer builds a quarter to a third of each
# unit's compile time is parsing the same standard headers (and, in every test, GoogleTest's).
# GCC takes a precompiled header only with the code-generation options it was made with, so
# there is one for position-independent library code and one for the test executables, each
# made once by a small object library and reused by every target of its kind.
# Turn them off with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON (the lint build does: clang-tidy
# cannot read GCC's precompiled headers).

set(_lumatra_std_headers
    <algorithm> <any> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio>
    <cstdlib> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
    <set> <sstream> <stdexcept> <string> <string_view> <thread> <unordered_map> <utility>
    <variant> <vector>)

# Every unit is compiled as threaded code (-pthread defines _REENTRANT), as SDL's and Pango's
# flags ask of some, so that one precompiled header fits all of them. A unit with other
# options that change what the header means gets a warning and reads the headers itself.
add_compile_options(-pthread)
if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    add_compile_options(-Wno-error=invalid-pch)
endif()

# ccache caches a unit built with a precompiled header only when told that the header's
# macros and __TIME__ may be ignored; say so for the compilers it launches here.
if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    foreach(_lang C CXX)
        if(CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "ccache" AND
           NOT CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "CCACHE_SLOPPINESS")
            set(_sloppiness $ENV{CCACHE_SLOPPINESS} pch_defines time_macros)
            list(JOIN _sloppiness "," _sloppiness)
            string(REGEX REPLACE "^," "" _sloppiness "${_sloppiness}")
            set(CMAKE_${_lang}_COMPILER_LAUNCHER
                ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=${_sloppiness}
                ${CMAKE_${_lang}_COMPILER_LAUNCHER})
        endif()
    endforeach()
endif()

# lumatra_precompiled_headers(<name> PIC ON|OFF HEADERS ... [LIBS ...])
# An object library that makes the precompiled header for other targets to reuse: with PIC ON
# for library code, with PIC OFF for executables' code. LIBS give the headers' include paths.
function(lumatra_precompiled_headers name)
    cmake_parse_arguments(ARG "" "PIC" "HEADERS;LIBS" ${ARGN})
    set(_source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    file(CONFIGURE OUTPUT ${_source} CONTENT "// Only the precompiled header.\n")
    add_library(${name} OBJECT ${_source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(ARG_PIC)
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
        # What CMake gives an executable's units.
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${name} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# Every library target defined below the given folders.
function(_lumatra_library_targets dir out)
    get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    set(_found "")
    foreach(_target ${_targets})
        get_target_property(_type ${_target} TYPE)
        if(_type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
            list(APPEND _found ${_target})
        endif()
    endforeach()
    foreach(_subdir ${_subdirs})
        _lumatra_library_targets(${_subdir} _more)
        list(APPEND _found ${_more})
    endforeach()
    set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Gives every C++ library below the given folders the standard headers precompiled.
function(lumatra_precompile_libraries)
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        return()
    endif()
    lumatra_precompiled_headers(LumatraLibraryPrecompiled PIC ON HEADERS ${_lumatra_std_headers})
    foreach(_dir ${ARGN})
        _lumatra_library_targets(${_dir} _targets)
        foreach(_target ${_targets})
            # A target with options of its own (hidden symbols, for one) parses its headers
            # itself: they would change what the shared header means.
            get_target_property(_sources ${_target} SOURCES)
            get_target_property(_options ${_target} COMPILE_OPTIONS)
            get_target_property(_folder ${_target} SOURCE_DIR)
            get_property(_folder_options DIRECTORY ${_folder} PROPERTY COMPILE_OPTIONS)
            get_target_property(_visibility ${_target} CXX_VISIBILITY_PRESET)
            if(_sources MATCHES "\\.cpp(;|$)" AND "${_options}" STREQUAL "${_folder_options}"
               AND NOT _visibility)
                target_precompile_headers(${_target} REUSE_FROM LumatraLibraryPrecompiled)
                # The header is C++; C sources (the lazy-binding stubs) go without.
                foreach(_source ${_sources})
                    if(_source MATCHES "\\.c$")
                        set_source_files_properties(${_source} TARGET_DIRECTORY ${_target}
                                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
                    endif()
                endforeach()
            endif()
        endforeach()
    endforeach()
endfunction()
