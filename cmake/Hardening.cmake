# Debian's hardening for everything built here: the flags that dpkg-buildflags
# adds with hardening=+all (its own answer, so a newer dpkg's choice is taken
# as it comes), and those of Debian's list that this dpkg does not give yet:
# stack protector, _FORTIFY_SOURCE, stack clash protection, control flow
# protection, a position independent executable, read-only relocations and
# immediate binding. Without dpkg-buildflags the same flags are set here.
#
# _FORTIFY_SOURCE needs an optimised build, so Debug builds go without it, and
# so do the sanitizer builds: AddressSanitizer checks those calls itself, and
# the fortified forms of them would hide them from it.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

set(hardening_compile -fstack-protector-strong -fstack-clash-protection -fcf-protection
    -Wformat -Werror=format-security)
set(hardening_link -Wl,-z,relro -Wl,-z,now)
set(fortify -D_FORTIFY_SOURCE=2)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    # The hardening part of one kind of Debian's flags: what hardening=+all
    # adds to hardening=-all.
    function(debian_hardening kind result)
        foreach(setting IN ITEMS +all -all)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${setting}
                        ${DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            separate_arguments(flags_${setting} UNIX_COMMAND "${flags}")
        endforeach()
        list(REMOVE_ITEM flags_+all ${flags_-all})
        set(${result} ${flags_+all} PARENT_SCOPE)
    endfunction()
    debian_hardening(CPPFLAGS debian_preprocess)
    debian_hardening(CXXFLAGS debian_compile)
    debian_hardening(LDFLAGS debian_link)
    set(debian_fortify ${debian_preprocess})
    list(FILTER debian_fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE=")
    list(FILTER debian_preprocess EXCLUDE REGEX "^-D_FORTIFY_SOURCE=")
    if(debian_fortify)
        set(fortify ${debian_fortify})
    endif()
    list(APPEND hardening_compile ${debian_compile} ${debian_preprocess})
    list(APPEND hardening_link ${debian_link})
    list(REMOVE_DUPLICATES hardening_compile)
    list(REMOVE_DUPLICATES hardening_link)
    set(hardening_source "dpkg-buildflags and Debian's list")
else()
    set(hardening_source "Debian's list (no dpkg-buildflags)")
endif()

# A code generation flag that this compiler does not know (-fcf-protection
# off x86) is left out.
set(hardening_used)
foreach(flag IN LISTS hardening_compile)
    if(flag MATCHES "^-f")
        string(MAKE_C_IDENTIFIER "HAVE${flag}" known)
        check_cxx_compiler_flag(${flag} ${known})
        if(NOT ${known})
            continue()
        endif()
    endif()
    list(APPEND hardening_used ${flag})
endforeach()
add_compile_options(${hardening_used})
add_link_options(${hardening_link})

# Debian's compiler makes position independent executables already; another
# is asked to.
check_cxx_source_compiles("#ifndef __PIE__\n#error not PIE\n#endif\nint main() {}"
                          PIKKUMERKKI_PIE_BY_DEFAULT)
if(NOT PIKKUMERKKI_PIE_BY_DEFAULT)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# Any _FORTIFY_SOURCE the compiler sets by itself is replaced, not redefined.
if(PIKKUMERKKI_SANITIZE)
    add_compile_options(-U_FORTIFY_SOURCE)
    set(fortify_text "no _FORTIFY_SOURCE under the sanitizers")
else()
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;${fortify}>")
    set(fortify_text "${fortify} except in Debug builds")
endif()
list(JOIN hardening_used " " compile_text)
list(JOIN hardening_link " " link_text)
message(STATUS "Hardening from ${hardening_source}: ${compile_text} ${link_text}, PIE, ${fortify_text}")
