# Builds the Debian package with CPack, unpacks it into a scratch root with
# dpkg-deb and checks what a desktop gets from it.
foreach(tool DPKG_DEB DESKTOP_FILE_VALIDATE APPSTREAMCLI UPDATE_MIME_DATABASE)
    if(NOT ${tool})
        message(FATAL_ERROR "${tool} is missing (scripts/install-deps installs it)")
    endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}/out"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed (${result}):\n${output}")
endif()
file(GLOB packages "${SCRATCH}/out/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .deb, found: ${packages}\n${output}")
endif()

set(root "${SCRATCH}/root")
execute_process(COMMAND "${DPKG_DEB}" -x ${packages} "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed (${result})")
endif()

set(expected
    usr/bin/quorvel
    usr/bin/quorvel-cli
    usr/share/applications/quorvel.desktop
    usr/share/mime/packages/quorvel.xml
    usr/share/metainfo/org.olmivar.Quorvel.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/quorvel.svg)
foreach(size 16 32 48 64 128 256)
    list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/quorvel.png)
endforeach()
set(missing "")
foreach(path IN LISTS expected)
    if(NOT EXISTS "${root}/${path}")
        list(APPEND missing "${path}")
    endif()
endforeach()
if(missing)
    file(GLOB_RECURSE unpacked RELATIVE "${root}" "${root}/*")
    message(FATAL_ERROR "missing from the package: ${missing}\nunpacked: ${unpacked}")
endif()

# Each icon is the size its folder says (PNG width and height at bytes 16-23).
foreach(size 16 32 48 64 128 256)
    file(READ "${root}/usr/share/icons/hicolor/${size}x${size}/apps/quorvel.png" header
         LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 16 dimensions)
    string(SUBSTRING "${dimensions}" 0 8 w)
    string(SUBSTRING "${dimensions}" 8 8 h)
    math(EXPR w "0x${w}")
    math(EXPR h "0x${h}")
    if(NOT w EQUAL size OR NOT h EQUAL size)
        message(FATAL_ERROR "the ${size}x${size} icon is ${w}x${h}")
    endif()
endforeach()

# The installed desktop files pass the desktop's own tools.
execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${root}/usr/share/applications/quorvel.desktop"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${output}")
endif()
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net
                        "${root}/usr/share/metainfo/org.olmivar.Quorvel.metainfo.xml"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate: ${output}")
endif()

# The entry opens a file, for the type the package declares.
file(READ "${root}/usr/share/applications/quorvel.desktop" entry)
if(NOT entry MATCHES "\nExec=quorvel %f\n" OR
   NOT entry MATCHES "\nMimeType=application/x-quorvel-codeplug;\n")
    message(FATAL_ERROR "the desktop entry does not open codeplugs:\n${entry}")
endif()

# shared-mime-info maps *.rdt to that type.
execute_process(COMMAND "${UPDATE_MIME_DATABASE}" "${root}/usr/share/mime"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "update-mime-database: ${output}")
endif()
file(STRINGS "${root}/usr/share/mime/globs2" globs REGEX "application/x-quorvel-codeplug")
if(NOT globs MATCHES ":application/x-quorvel-codeplug:\\*\\.rdt")
    message(FATAL_ERROR "no *.rdt glob for the codeplug type: ${globs}")
endif()

# The package names the Qt libraries the editor runs on.
execute_process(COMMAND "${DPKG_DEB}" -f ${packages} Package Depends
                OUTPUT_VARIABLE control RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT control MATCHES "Package: quorvel" OR
   NOT control MATCHES "libqt6widgets6")
    message(FATAL_ERROR "package control fields:\n${control}")
endif()
message(STATUS "package ${packages}: ${expected}")
