# Makes the Debian package into OUT and checks what apt will see: the name,
# dependencies computed from the linked libraries, and the installed paths.
# Run by CTest: cmake -DCPACK=... -DBUILD_DIR=... -DOUT=... -P checkpackage.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${OUT})
run(${CPACK} -G DEB -B ${OUT} --config ${BUILD_DIR}/CPackConfig.cmake)
run(dpkg --print-architecture)
string(STRIP "${out}" arch)
set(deb ${OUT}/quorvel_1.0_${arch}.deb)
if(NOT EXISTS ${deb})
    file(GLOB made ${OUT}/*.deb)
    message(FATAL_ERROR "expected ${deb}, made: ${made}")
endif()

run(dpkg-deb -f ${deb} Depends)
if(NOT out MATCHES "libqt5widgets5" OR NOT out MATCHES "libgumbo")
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
             usr/lib/quorvel/sample/video2/seg/s002.ts)
    if(NOT out MATCHES " \\./${path}\n")
        message(FATAL_ERROR "the package lacks /${path}:\n${out}")
    endif()
endforeach()
