# The filter's internals (reader, parser, sections) are tested directly.
target_link_libraries(${target} PRIVATE e00core)
# The number tests compare the filter's conversion with the general one.
include(${CMAKE_SOURCE_DIR}/cmake/FastFloat.cmake)
target_include_directories(${target} SYSTEM PRIVATE ${E00_FAST_FLOAT_INCLUDE})

# The number conversion must not follow a decimal-comma locale: generate one
# for the build (glibc reads LOCPATH) and run the locale test there, where a
# missing locale fails instead of skipping.
if(NOT E00_WINDOWS)
  find_program(LOCALEDEF_PROGRAM localedef)
  if(LOCALEDEF_PROGRAM AND EXISTS /usr/share/i18n/locales/de_DE)
    set(comma_locale_dir ${CMAKE_BINARY_DIR}/locales)
    add_test(NAME filter_comma_locale_setup
             COMMAND sh -c "mkdir -p '${comma_locale_dir}' && '${LOCALEDEF_PROGRAM}' -i de_DE -f UTF-8 '${comma_locale_dir}/de_DE.UTF-8'; test -d '${comma_locale_dir}/de_DE.UTF-8'")
    set_tests_properties(filter_comma_locale_setup PROPERTIES FIXTURES_SETUP comma_locale)
    add_test(NAME filter_comma_locale
             COMMAND ${target} --gtest_filter=Reader.ConvertsNumbersWhateverTheLocale)
    set_tests_properties(filter_comma_locale PROPERTIES FIXTURES_REQUIRED comma_locale
                         ENVIRONMENT "LOCPATH=${comma_locale_dir};E00_REQUIRE_COMMA_LOCALE=1")
  endif()
endif()
