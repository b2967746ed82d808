# SPDX-License-Identifier: MIT
# How the project declares its programs (included by the root CMakeLists, and by fuzz/ for
# the programs' plain logic).

# A program that reaches the port library (a panel, parport, a guest test program, a benchmark):
# the one run path to the library (see PANEL_INSTALL_RPATH in the root CMakeLists), the library
# built with it, and installed when it is a panel or a tool (panel_install_program).
function(panel_executable target)
    set_target_properties(${target} PROPERTIES
        INSTALL_RPATH "${PANEL_INSTALL_RPATH}"
        BUILD_WITH_INSTALL_RPATH ON)
    add_dependencies(${target} inpout32)
    panel_install_program(${target})
endfunction()

# A panel program, declared from its folder NAME/:
#   panel_program(NAME LOGIC files... WINDOW files...)
# NAME_logic: its plain logic (no Qt), from the LOGIC files, for tests that need no window;
# NAME_window: its window, from the WINDOW files, on the logic and the panel frame;
# NAME: the program, from NAME/main.cpp. Headers are included by folder ("NAME/form1.h").
# With PANEL_LOGIC_ONLY set (the fuzz build, which has no Qt) only NAME_logic is declared.
function(panel_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LOGIC;WINDOW")
    set(logic_sources ${arg_LOGIC})
    list(FILTER logic_sources INCLUDE REGEX "\\.cpp$")
    if(logic_sources)
        add_library(${name}_logic STATIC ${arg_LOGIC})
        set(scope PUBLIC)
    else()
        add_library(${name}_logic INTERFACE ${arg_LOGIC})
        set(scope INTERFACE)
    endif()
    target_link_libraries(${name}_logic ${scope} panel_values)
    set_target_properties(${name}_logic PROPERTIES AUTOMOC OFF)
    if(PANEL_LOGIC_ONLY)
        return()
    endif()

    qt_add_library(${name}_window STATIC ${arg_WINDOW})
    target_link_libraries(${name}_window PUBLIC ${name}_logic panel)

    qt_add_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${name}_window)
    # A windowed program on Windows: no console window opens with it.
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
    panel_executable(${name})
endfunction()
