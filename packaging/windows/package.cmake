# SPDX-License-Identifier: MIT
# The Windows package: a zip (cpack -G ZIP in the build folder) that runs where it is unpacked.
# One folder holds the programs, our inpout32.dll beside them, the Qt and MinGW runtime DLLs they
# need, the platform and style plugins in platforms/ and styles/, a starter per panel for the
# simulated port, LEEME.txt, this README and the licences.

# The programs are installed where they are declared (panel_executable(... INSTALL ...),
# cmake/PanelProgram.cmake): the panels and parport.
install(TARGETS inpout32 inpout32_keeper RUNTIME DESTINATION .)

install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
# The Windows style: its own plugin up to Qt 6.7; from 6.8 one plugin holds it and the Windows 11
# style.
if(TARGET Qt6::QModernWindowsStylePlugin)
    install(FILES $<TARGET_FILE:Qt6::QModernWindowsStylePlugin> DESTINATION styles)
else()
    install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
endif()

# The MinGW runtime that the programs and Qt link, as the compiler finds it (PANEL_MINGW_RUNTIME,
# for tests too).
set(PANEL_MINGW_RUNTIME)
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}")
        foreach(folder IN LISTS CMAKE_FIND_ROOT_PATH)
            if(EXISTS ${folder}/lib/${runtime})
                set(found ${folder}/lib/${runtime})
            endif()
        endforeach()
    endif()
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        message(FATAL_ERROR "cannot find the MinGW runtime ${runtime} for the package")
    endif()
    list(APPEND PANEL_MINGW_RUNTIME ${found})
endforeach()
install(FILES ${PANEL_MINGW_RUNTIME} DESTINATION .)

# A starter per panel for the simulated port: double-click it instead of the program.
foreach(program botones datos efecto)
    set(starter ${CMAKE_CURRENT_BINARY_DIR}/simulado-${program}.cmd)
    file(WRITE ${starter} "@echo off\r\n"
                          "rem ${program} on the simulated port (INPOUT32_DEVICE=sim)\r\n"
                          "set INPOUT32_DEVICE=sim\r\nstart \"\" \"%~dp0${program}.exe\"\r\n")
    install(FILES ${starter} DESTINATION .)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/LEEME.txt DESTINATION .)
# The licences: ours, and what the zip carries besides our programs (the Qt and MinGW runtime
# libraries), named in copyright.txt, with the GNU licences' full texts from the build machine.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PANEL_PACKAGING_DIR}/copyright DESTINATION . RENAME copyright.txt)
foreach(licence LGPL-3 GPL-3)
    if(NOT EXISTS /usr/share/common-licenses/${licence})
        message(FATAL_ERROR "the zip carries /usr/share/common-licenses/${licence} (base-files)")
    endif()
    install(FILES /usr/share/common-licenses/${licence} DESTINATION . RENAME ${licence}.txt)
endforeach()
# The README's topics and pictures, so that its links (and LEEME.txt's) hold in the zip.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs
        FILES_MATCHING PATTERN "*.png" PATTERN "*.md" PATTERN man EXCLUDE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PANEL_PACKAGE_NAME})
set(CPACK_PACKAGE_FILE_NAME ${PANEL_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
# The zip that cpack -G ZIP makes in the build folder, for the tests.
set(PANEL_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.zip)
set(CPACK_STRIP_FILES ON)
include(CPack)
