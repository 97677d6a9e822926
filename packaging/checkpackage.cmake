# Makes the Debian package into OUT and checks what apt will see: the name,
# dependencies computed from the linked libraries, and the installed paths.
# Run by CTest: cmake -DCPACK=... -DBUILD_DIR=... -DOUT=... -DVERSION=... -DQT_MAJOR=5|6
#   -P checkpackage.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${OUT})
run(${CPACK} -G DEB -B ${OUT} --config ${BUILD_DIR}/CPackConfig.cmake)
run(dpkg --print-architecture)
string(STRIP "${out}" arch)
set(deb ${OUT}/quorvel_${VERSION}_${arch}.deb)
if(NOT EXISTS ${deb})
    file(GLOB made ${OUT}/*.deb)
    message(FATAL_ERROR "expected ${deb}, made: ${made}")
endif()

run(dpkg-deb -f ${deb} Depends)
# The Qt the program was built with; Qt 6's platform plugins are named too.
if(QT_MAJOR EQUAL 6)
    set(qt_depends "libqt6widgets6.*qt6-qpa-plugins|qt6-qpa-plugins.*libqt6widgets6")
else()
    set(qt_depends "libqt5widgets5")
endif()
if(NOT out MATCHES "${qt_depends}" OR NOT out MATCHES "libgumbo" OR out MATCHES "libqt[^${QT_MAJOR}]")
    message(FATAL_ERROR "Depends lacks the linked libraries: ${out}")
endif()
run(dpkg-deb -f ${deb} Recommends)
if(NOT out MATCHES "fonts-noto-cjk")
    message(FATAL_ERROR "Recommends: ${out}")
endif()

run(dpkg-deb -c ${deb})
foreach(path usr/bin/quorvel usr/bin/quorvel-cli usr/share/applications/org.quorvel.Quorvel.desktop
             usr/share/metainfo/org.quorvel.Quorvel.metainfo.xml
             usr/share/icons/hicolor/256x256/apps/quorvel.png
             usr/share/icons/hicolor/scalable/apps/quorvel.svg usr/share/doc/quorvel/copyright
             usr/lib/quorvel/sampleportal usr/lib/quorvel/sample/video0/lesson.mp4.m3u8
             usr/lib/quorvel/sample/video2/seg/s002.ts usr/share/doc/quorvel/changelog.gz
             usr/share/man/man1/quorvel.1.gz usr/share/man/man1/quorvel-cli.1.gz
             usr/share/bash-completion/completions/quorvel-cli)
    if(NOT out MATCHES " \\./${path}\n")
        message(FATAL_ERROR "the package lacks /${path}:\n${out}")
    endif()
endforeach()

# The changelog's newest entry is the package's version.
run(dpkg-deb -f ${deb} Version)
string(STRIP "${out}" version)
file(REMOVE_RECURSE ${OUT}/tree)
run(dpkg-deb -x ${deb} ${OUT}/tree)
run(dpkg-parsechangelog -l ${OUT}/tree/usr/share/doc/quorvel/changelog.gz -S Version)
string(STRIP "${out}" logged)
if(NOT logged STREQUAL version)
    message(FATAL_ERROR "the changelog's newest entry is ${logged}, the package ${version}")
endif()

# Where lintian is installed, it finds nothing to say beyond notes.
find_program(LINTIAN lintian)
if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} ${deb} OUTPUT_VARIABLE out ERROR_VARIABLE errors)
    if(out MATCHES "(^|\n)[EW]: ")
        message(FATAL_ERROR "lintian:\n${out}")
    endif()
    message(STATUS "lintian: no error, no warning")
endif()
