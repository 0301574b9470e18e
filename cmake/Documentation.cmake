# What is installed beside the programs for the person who runs them and for Debian's tools: the
# manual pages farview(1) and farview-session(1) in share/man/man1, and in share/doc/farview the
# copyright (package/copyright, in Debian's machine-readable format) and the changelog of the
# releases (package/changelog.in, in Debian's format). The pages are made at build time by help2man
# from the programs' own --help and --version, so they say what the programs say. The pages and the
# changelog are compressed as Debian wants them: gzip -9n, without a name or a time stamp.
find_program(FARVIEW_HELP2MAN help2man)
if(NOT FARVIEW_HELP2MAN)
  message(FATAL_ERROR "help2man is not installed: it makes the manual pages (scripts/install-deps --programs "
                      "installs it)")
endif()
find_program(FARVIEW_GZIP gzip REQUIRED)

# The changelog's top entry is the release being built: the bundle's version. Its date is the manual
# pages' date too (SOURCE_DATE_EPOCH for help2man), so that the same release makes the same pages.
set(_changelog ${PROJECT_SOURCE_DIR}/package/changelog.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})
file(STRINGS ${_changelog} _topEntry LIMIT_COUNT 1)
if(NOT _topEntry MATCHES "^farview \\(([^)]+)\\) ")
  message(FATAL_ERROR "package/changelog.in: the first line is not a release's first line, "
                      "\"farview (VERSION) unstable; urgency=medium\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "package/changelog.in: its top entry is release ${CMAKE_MATCH_1}, but resources/Info.plist's "
                      "CFBundleVersion is ${PROJECT_VERSION}: add that release's entry at the top")
endif()
file(STRINGS ${_changelog} _signatures REGEX "^ -- ")
list(GET _signatures 0 _topSignature)
if(NOT _topSignature MATCHES "^ -- @FARVIEW_PACKAGE_MAINTAINER@  (.+)$")
  message(FATAL_ERROR "package/changelog.in: the top entry's last line is not "
                      "\" -- @FARVIEW_PACKAGE_MAINTAINER@  DATE\"")
endif()
execute_process(COMMAND date --date "${CMAKE_MATCH_1}" +%s OUTPUT_VARIABLE _releaseTime
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _dateStatus)
if(NOT _dateStatus EQUAL 0)
  message(FATAL_ERROR "package/changelog.in: the top entry's date \"${CMAKE_MATCH_1}\" is not a date")
endif()

# Signed by the package's maintainer.
set(_docs ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(${_changelog} ${_docs}/changelog.in @ONLY)
add_custom_command(OUTPUT ${_docs}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${_docs}/changelog.in ${_docs}/changelog
  COMMAND ${FARVIEW_GZIP} -9nf ${_docs}/changelog
  DEPENDS ${_docs}/changelog.in
  VERBATIM)

# help2man runs each program with --help and --version; neither needs a display, a network or a
# configuration. The sanitizer builds' programs are run too: the leak check is the tests' business.
set(_pages "")
foreach(_page "farview|browser application of the Farview remote web-browsing service"
              "farview-session|one headless browsing session against a Farview service")
  string(REPLACE "|" ";" _page ${_page})
  list(GET _page 0 _program)
  list(GET _page 1 _name)
  set(_manual ${_docs}/${_program}.1)
  add_custom_command(OUTPUT ${_manual}.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${_releaseTime} ASAN_OPTIONS=detect_leaks=0
            ${FARVIEW_HELP2MAN} --no-info --section=1 --name=${_name} --output=${_manual} $<TARGET_FILE:${_program}>
    COMMAND ${FARVIEW_GZIP} -9nf ${_manual}
    DEPENDS ${_program}
    VERBATIM)
  list(APPEND _pages ${_manual}.gz)
endforeach()

add_custom_target(farview_documentation ALL DEPENDS ${_pages} ${_docs}/changelog.gz)
install(FILES ${_pages} DESTINATION share/man/man1)
install(FILES package/copyright ${_docs}/changelog.gz DESTINATION share/doc/farview)
