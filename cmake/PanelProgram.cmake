# SPDX-License-Identifier: MIT
# How the project declares its programs and its Qt targets (included by the root CMakeLists, and
# by fuzz/ for the programs' plain logic): panel_qt_library() for a Qt library, panel_executable()
# for any program, panel_program() for a panel with what it installs and its metadata.

# Qt's standard project set-up (moc and uic run by themselves) for the targets of the calling
# function alone: the plain libraries and programs beside them run no moc. The install run path
# the set-up gives ($ORIGIN:$ORIGIN/../lib) is dropped: CMake would pad the build run path of a
# target with empty entries up to its length, and the loader reads an empty entry as the current
# folder. The programs that reach the port library get their one run path from panel_executable().
macro(panel_qt_setup)
    qt_standard_project_setup()
    set(CMAKE_INSTALL_RPATH "")
endmacro()

# A Qt library: qt_add_library() with the same arguments.
function(panel_qt_library name)
    panel_qt_setup()
    qt_add_library(${name} ${ARGN})
endfunction()

# A program:
#   panel_executable(NAME [QT] [PORT] [INSTALL] SOURCES files...)
# QT: built with Qt's standard set-up (qt_add_executable); without it a plain add_executable.
# PORT: it reaches the port library: the one run path to the library (see PANEL_INSTALL_RPATH in
# the root CMakeLists) and the library built with it.
# INSTALL: installed in PANEL_INSTALL_BINDIR (bin/; on Windows beside the port library), and listed
# in PANEL_INSTALLED_PROGRAMS. Nothing else installs a program: the tests' and the benchmarks' are
# not.
function(panel_executable name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "QT;PORT;INSTALL" "" "SOURCES")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
        message(FATAL_ERROR "panel_executable(${name}): give its files after SOURCES "
                            "(not ${arg_UNPARSED_ARGUMENTS})")
    endif()
    if(arg_QT)
        panel_qt_setup()
        qt_add_executable(${name} ${arg_SOURCES})
    else()
        add_executable(${name} ${arg_SOURCES})
    endif()
    if(arg_PORT)
        set_target_properties(${name} PROPERTIES
            INSTALL_RPATH "${PANEL_INSTALL_RPATH}"
            BUILD_WITH_INSTALL_RPATH ON)
        add_dependencies(${name} inpout32)
    endif()
    if(arg_INSTALL)
        install(TARGETS ${name} RUNTIME DESTINATION ${PANEL_INSTALL_BINDIR})
        set_property(GLOBAL APPEND PROPERTY PANEL_INSTALLED_PROGRAMS ${name})
    endif()
endfunction()

# A panel program, declared from its folder NAME/ with all that is said about it:
#   panel_program(NAME LOGIC files... WINDOW files...
#                 SUMMARY text DESCRIPTION text MAN_SUMMARY text [ICON])
# NAME_logic: its plain logic (no Qt), from the LOGIC files, for tests that need no window;
# NAME_window: its window, from the WINDOW files, on the logic and the panel frame;
# NAME: the program, from NAME/main.cpp, a windowed program on Windows (no console opens with it),
# installed. Headers are included by folder ("NAME/form1.h").
# On Linux it installs besides: its menu entry packaging/desktop/NAME.desktop; its AppStream
# metadata for software centres, from SUMMARY and DESCRIPTION (English, as the metadata is; the
# window's texts are Spanish); with ICON, its icon packaging/icons/NAME.svg and the sizes
# scripts/icons.sh renders from it, packaging/icons/SIZE/NAME.png, in the hicolor theme. Its
# manual page (docs/man) takes MAN_SUMMARY for its NAME line; PANEL_PANELS lists the panels.
# With PANEL_LOGIC_ONLY set (the fuzz build, which has no Qt) only NAME_logic is declared.
function(panel_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "ICON" "SUMMARY;DESCRIPTION;MAN_SUMMARY" "LOGIC;WINDOW")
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
    foreach(field SUMMARY DESCRIPTION MAN_SUMMARY)
        if(NOT arg_${field})
            message(FATAL_ERROR "panel_program(${name}): no ${field}")
        endif()
    endforeach()

    panel_qt_library(${name}_window STATIC ${arg_WINDOW})
    target_link_libraries(${name}_window PUBLIC ${name}_logic panel)

    panel_executable(${name} QT PORT INSTALL SOURCES main.cpp)
    target_link_libraries(${name} PRIVATE ${name}_window)
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ON)
    set_property(GLOBAL APPEND PROPERTY PANEL_PANELS ${name})
    set_property(GLOBAL PROPERTY PANEL_MAN_SUMMARY_${name} "${arg_MAN_SUMMARY}")
    if(WIN32)
        return()
    endif()

    install(FILES ${PANEL_PACKAGING_DIR}/desktop/${name}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(PANEL_NAME ${name})
    set(PANEL_APPSTREAM_ID org.example.puerto_paralelo.${name})
    set(PANEL_SUMMARY ${arg_SUMMARY})
    set(PANEL_DESCRIPTION ${arg_DESCRIPTION})
    set(metainfo ${CMAKE_BINARY_DIR}/packaging/${PANEL_APPSTREAM_ID}.metainfo.xml)
    configure_file(${PANEL_PACKAGING_DIR}/metainfo/panel.metainfo.xml.in ${metainfo} @ONLY)
    install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    if(arg_ICON)
        set(theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
        install(FILES ${PANEL_PACKAGING_DIR}/icons/${name}.svg DESTINATION ${theme}/scalable/apps)
        file(GLOB pictures CONFIGURE_DEPENDS ${PANEL_PACKAGING_DIR}/icons/*/${name}.png)
        foreach(picture IN LISTS pictures)
            get_filename_component(size ${picture} DIRECTORY)
            get_filename_component(size ${size} NAME)
            install(FILES ${picture} DESTINATION ${theme}/${size}x${size}/apps)
        endforeach()
    endif()
endfunction()
