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
             usr/share/bash-completion/completions/quorvel-cli
             usr/lib/systemd/user/quorvel-sync.service usr/lib/systemd/user/quorvel-sync.timer
             usr/share/doc/quorvel/examples/sync.conf)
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

# The manual pages as man shows them: the program's help in Chinese, with no
# line of Qt's own, and the sections beyond it.
foreach(program quorvel quorvel-cli)
    set(ENV{LANG} C.UTF-8)
    set(ENV{MANPAGER} cat)
    set(ENV{MANWIDTH} 100)
    run(man -l ${OUT}/tree/usr/share/man/man1/${program}.1.gz)
    foreach(section NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO")
        if(NOT out MATCHES "\n${section}\n")
            message(FATAL_ERROR "man ${program} has no ${section}:\n${out}")
        endif()
    endforeach()
    foreach(word 用法 QUORVEL_OUT SSL_CERT_FILE http_proxy "K、M 或 G")
        if(NOT out MATCHES "${word}")
            message(FATAL_ERROR "man ${program} does not name ${word}:\n${out}")
        endif()
    endforeach()
    if(out MATCHES "Displays|help-all")
        message(FATAL_ERROR "man ${program} has Qt's own help lines:\n${out}")
    endif()
endforeach()

# The installed command line keeps the example settings' grades current
# against the sample portal it carries: new lessons first, then none.
set(synced ${OUT}/synced)
# Its notification goes to no bus, not to the desktop of whoever runs the tests.
set(ENV{DBUS_SESSION_BUS_ADDRESS} unix:path=${OUT}/no-bus)
set(sync ${OUT}/tree/usr/bin/quorvel-cli --demo sync
         --config ${OUT}/tree/usr/share/doc/quorvel/examples/sync.conf --out ${synced})
run(${sync})
if(NOT out MATCHES "完成：${synced}/七年级/" OR NOT out MATCHES "完成：${synced}/十年级/")
    message(FATAL_ERROR "sync with the example settings fetched nothing:\n${out}")
endif()
run(${sync})
if(NOT out MATCHES "下载结束：完成0课，跳过[1-9][0-9]*课，失败0课")
    message(FATAL_ERROR "a second sync fetched again:\n${out}")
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
