# The maker's notice is refused before anything is built when the About
# window could not show it whole: when it is empty, is more than one line, or
# is wider in the default font (DejaVu Sans, the one the layouts are made for,
# pinned by the build's own fontconfig: a wider one than Noto Sans, which many
# desktops have instead) than the window's notice label, Label4. The
# label's width is read from the window's layout in form3.cpp (twips, 15 to a
# pixel), and the notice is measured by measure_notice.cpp, built here once.

if(PIKKUMERKKI_MAKER_NOTICE STREQUAL "")
    message(FATAL_ERROR "PIKKUMERKKI_MAKER_NOTICE is empty: the About window shows it, "
        "and the printout's first line ends with it")
endif()
if(PIKKUMERKKI_MAKER_NOTICE MATCHES "[\r\n]")
    message(FATAL_ERROR "PIKKUMERKKI_MAKER_NOTICE must be one line: it holds a line break")
endif()

file(READ ${CMAKE_CURRENT_SOURCE_DIR}/form3.cpp form3)
if(NOT form3 MATCHES "\"Label4\", \\.rect = {[0-9]+, [0-9]+, ([0-9]+), [0-9]+}")
    message(FATAL_ERROR "about/form3.cpp: no Label4 with its place and size in the layout")
endif()
math(EXPR label_width "${CMAKE_MATCH_1} / 15")

set(measure ${CMAKE_CURRENT_BINARY_DIR}/measure_notice)
set(measure_source ${CMAKE_CURRENT_SOURCE_DIR}/measure_notice.cpp)
if(NOT EXISTS ${measure} OR ${measure_source} IS_NEWER_THAN ${measure})
    try_compile(measure_built SOURCES ${measure_source}
        LINK_LIBRARIES Qt6::Gui CXX_STANDARD 20
        COPY_FILE ${measure} OUTPUT_VARIABLE measure_log NO_CACHE)
    if(NOT measure_built)
        message(FATAL_ERROR "Could not build the tool that measures the maker's notice:\n"
            "${measure_log}")
    endif()
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/makernotice.txt "${PIKKUMERKKI_MAKER_NOTICE}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=QT_FONT_DPI --unset=QT_QPA_PLATFORMTHEME
            --unset=QT_SCALE_FACTOR QT_QPA_PLATFORM=offscreen
            --unset=FONTCONFIG_PATH --unset=FONTCONFIG_SYSROOT
            FONTCONFIG_FILE=${PIKKUMERKKI_FONTCONFIG}
            ${measure} ${CMAKE_CURRENT_BINARY_DIR}/makernotice.txt
    OUTPUT_VARIABLE measured ERROR_VARIABLE measure_errors RESULT_VARIABLE measure_failed)
if(measure_failed OR NOT measured MATCHES "^lines=([0-9]+) width=([0-9]+) font=([^\n]*)")
    message(FATAL_ERROR "Could not measure the maker's notice: ${measure_errors}")
endif()
set(notice_lines ${CMAKE_MATCH_1})
set(notice_width ${CMAKE_MATCH_2})
set(notice_font ${CMAKE_MATCH_3})

if(notice_lines GREATER 1)
    message(FATAL_ERROR "PIKKUMERKKI_MAKER_NOTICE must be one line: the About window would "
        "show it as ${notice_lines}")
endif()
if(notice_width GREATER label_width)
    math(EXPR too_wide "${notice_width} - ${label_width}")
    message(FATAL_ERROR "PIKKUMERKKI_MAKER_NOTICE is ${too_wide} pixels too wide for the About "
        "window: \"${PIKKUMERKKI_MAKER_NOTICE}\" is ${notice_width} pixels wide in the default "
        "font (${notice_font} pt), and the window's notice line holds ${label_width}. "
        "Shorten it by ${too_wide} pixels or more.")
endif()
message(STATUS "The maker's notice: ${notice_width} of ${label_width} pixels in ${notice_font} pt")
