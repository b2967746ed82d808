# SPDX-License-Identifier: MIT
# How the project declares its programs and its Qt targets (included by the root CMakeLists, and
# by fuzz/ for the programs' plain logic).

# Qt's standard project set-up (moc and uic run by themselves) for the targets of the calling
# function alone: the plain libraries and programs beside them run no moc. The install run path
# the set-up gives ($ORIGIN:$ORIGIN/../lib) is dropped: CMake would pad the build run path of a
# target with empty entries up to its length, and the loader reads an empty entry as the current
# folder. The programs that reach the port library get their one run path from panel_executable().
macro(panel_qt_setup)
    qt_standard_project_setup()
    set(CMAKE_INSTALL_RPATH "")
endmacro()

# A Qt library or program: qt_add_library()/qt_add_executable() with the same arguments.
function(panel_qt_library name)
    panel_qt_setup()
    qt_add_library(${name} ${ARGN})
endfunction()
function(panel_qt_executable name)
    panel_qt_setup()
    qt_add_executable(${name} ${ARGN})
endfunction()

# Installs a program that panel_executable() declares when it is a panel (it has a menu entry
# packaging/desktop/NAME.desktop) or a tool named in PANEL_INSTALLED_TOOLS, in PANEL_INSTALL_BINDIR
# (the root CMakeLists sets these); on Linux with its menu entry, its AppStream metadata and the
# icons packaging/icons/NAME.svg and packaging/icons/SIZE/NAME.png that it has. Others (benchmarks, test
# programs) are not installed.
function(panel_install_program target)
    set(entry ${PANEL_PACKAGING_DIR}/desktop/${target}.desktop)
    if(NOT EXISTS ${entry} AND NOT target IN_LIST PANEL_INSTALLED_TOOLS)
        return()
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${PANEL_INSTALL_BINDIR})
    if(WIN32 OR NOT EXISTS ${entry})
        return()
    endif()
    install(FILES ${entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # Its AppStream metadata, from the summary and description in packaging/install.cmake.
    set(PANEL_NAME ${target})
    set(PANEL_APPSTREAM_ID org.example.puerto_paralelo.${target})
    set(PANEL_SUMMARY ${PANEL_SUMMARY_${target}})
    set(PANEL_DESCRIPTION ${PANEL_DESCRIPTION_${target}})
    set(metainfo ${CMAKE_BINARY_DIR}/packaging/${PANEL_APPSTREAM_ID}.metainfo.xml)
    configure_file(${PANEL_PACKAGING_DIR}/metainfo/panel.metainfo.xml.in ${metainfo} @ONLY)
    install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    set(theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    if(EXISTS ${PANEL_PACKAGING_DIR}/icons/${target}.svg)
        install(FILES ${PANEL_PACKAGING_DIR}/icons/${target}.svg DESTINATION ${theme}/scalable/apps)
    endif()
    file(GLOB pictures CONFIGURE_DEPENDS ${PANEL_PACKAGING_DIR}/icons/*/${target}.png)
    foreach(picture IN LISTS pictures)
        get_filename_component(size ${picture} DIRECTORY)
        get_filename_component(size ${size} NAME)
        install(FILES ${picture} DESTINATION ${theme}/${size}x${size}/apps)
    endforeach()
endfunction()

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
    if(PANEL_LOGIC_ONLY)
        return()
    endif()

    panel_qt_library(${name}_window STATIC ${arg_WINDOW})
    target_link_libraries(${name}_window PUBLIC ${name}_logic panel)

    panel_qt_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${name}_window)
    # A windowed program on Windows: no console window opens with it.
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
    panel_executable(${name})
endfunction()
