# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into PREFIX and checks that every file is in its place.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(expected bin/quorvel-cli share/man/man1/quorvel-cli.1
    share/bash-completion/completions/quorvel-cli)
if(EXPECT_EDITOR)
    list(APPEND expected
        bin/quorvel
        share/man/man1/quorvel.1
        share/applications/org.olmivar.Quorvel.desktop
        share/icons/hicolor/scalable/apps/quorvel.svg
        share/icons/hicolor/32x32/apps/quorvel.png)
endif()

set(missing "")
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        list(APPEND missing "${path}")
    endif()
endforeach()
if(missing)
    file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
    message(FATAL_ERROR "missing under the prefix: ${missing}\ninstalled: ${installed}")
endif()

foreach(program bin/quorvel-cli bin/quorvel)
    if(EXISTS "${PREFIX}/${program}")
        file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${PREFIX}/${program}"
             UNRESOLVED_DEPENDENCIES_VAR unresolved)
        if(unresolved)
            message(FATAL_ERROR "${program} needs libraries that are not found: ${unresolved}")
        endif()
    endif()
endforeach()

# The installed companion runs on its own, away from the build tree.
execute_process(COMMAND "${PREFIX}/bin/quorvel-cli" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "^quorvel-cli [0-9]")
    message(FATAL_ERROR "installed quorvel-cli --version gave ${result}: ${output}")
endif()
message(STATUS "installed: ${expected}")
