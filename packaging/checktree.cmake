# Installs the build into TREE and checks it the way a desktop and a software
# centre read it. Run by CTest: cmake -DBUILD_DIR=... -DTREE=... -DICON_SIZES=... -P checktree.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${TREE})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${TREE})

# Metainfo, the menu entry it launches and the icon, all together.
run(appstreamcli validate-tree --no-net --strict ${TREE})

# What the menu entry starts and shows is there.
file(STRINGS ${TREE}/share/applications/org.quorvel.Quorvel.desktop exec REGEX "^Exec=")
file(STRINGS ${TREE}/share/applications/org.quorvel.Quorvel.desktop icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
run(${TREE}/bin/${exec} --version)
if(NOT out MATCHES "^quorvel [0-9]")
    message(FATAL_ERROR "bin/${exec} --version printed: ${out}")
endif()
# The command line front end beside it, started with no display.
run(${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${TREE}/bin/quorvel-cli --version)
if(NOT out MATCHES "^quorvel-cli [0-9]")
    message(FATAL_ERROR "bin/quorvel-cli --version printed: ${out}")
endif()
# The demo as a package user starts it: the installed sample portal and its videos.
run(${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${TREE}/bin/quorvel-cli --demo days 七年级)
if(NOT out MATCHES "2020-03-02")
    message(FATAL_ERROR "bin/quorvel-cli --demo days 七年级 printed: ${out}")
endif()
if(NOT EXISTS ${TREE}/share/icons/hicolor/scalable/apps/${icon}.svg)
    message(FATAL_ERROR "no scalable icon: ${TREE}/share/icons/hicolor/scalable/apps/${icon}.svg")
endif()
foreach(size ${ICON_SIZES})
    set(png ${TREE}/share/icons/hicolor/${size}x${size}/apps/${icon}.png)
    if(NOT EXISTS ${png})
        message(FATAL_ERROR "no ${size}x${size} icon: ${png}")
    endif()
    run(file -b ${png})
    if(NOT out MATCHES "PNG image data, ${size} x ${size},")
        message(FATAL_ERROR "${png} is not a ${size}x${size} PNG: ${out}")
    endif()
endforeach()
