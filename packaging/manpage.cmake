# Writes a program's manual page: help2man over its --help, with the
# sections of its include file (its NAME line too: help2man would garble a
# Chinese --name), declared UTF-8 for man (the page is Chinese) and
# compressed as Debian expects (gzip -9n).
# Run at build time:
#   cmake -DHELP2MAN=... -DPROGRAM=... -DINCLUDE=... -DPAGE=... -P manpage.cmake
execute_process(COMMAND ${HELP2MAN} --no-info --locale=C.UTF-8
                        --include=${INCLUDE} --output=${PAGE}.help2man ${PROGRAM}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
file(READ ${PAGE}.help2man text)
file(REMOVE ${PAGE}.help2man)
# Chinese runs on without spaces, where troff alone would never break a
# line: it may break after each mark of punctuation (\: is a break point).
foreach(mark "，" "；" "。" "、" "：" "）" "”")
    string(REPLACE "${mark}" "${mark}\\:" text "${text}")
endforeach()
# Nor has a Chinese line a space to stretch: the page is set ragged right.
# groff 1.23 sets the adjustment to its string AD at .TH and again at each
# tagged paragraph, so the string is set before .TH; older groff takes it
# only from .ad, given right after .TH.
string(REGEX REPLACE "(^|\n)(\\.TH [^\n]*\n)" "\\1\\2.ad l\n" text "${text}")
file(WRITE ${PAGE} "'\\\" -*- coding: UTF-8 -*-\n.ds AD l\n${text}")
execute_process(COMMAND gzip -9nf ${PAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${PAGE}")
endif()
