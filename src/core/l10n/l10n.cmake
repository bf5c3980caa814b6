# Generates the typed message accessors (AppLocalizations, "core/l10n/app_localizations.h") from the
# message files and checks every language against the English template; a missing key, a key
# English lacks or a placeholder that does not match English fails the build. Included by
# src/CMakeLists.txt.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(NIMBARA_L10N_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB NIMBARA_L10N_MESSAGES CONFIGURE_DEPENDS ${NIMBARA_L10N_DIR}/messages/*.json)
set(NIMBARA_L10N_OUT ${CMAKE_CURRENT_BINARY_DIR}/core/l10n)

add_custom_command(
    OUTPUT ${NIMBARA_L10N_OUT}/app_localizations.h ${NIMBARA_L10N_OUT}/app_localizations.cpp
    COMMAND Python3::Interpreter ${NIMBARA_L10N_DIR}/generate_app_localizations.py
            ${NIMBARA_L10N_DIR}/messages ${NIMBARA_L10N_OUT}
    DEPENDS ${NIMBARA_L10N_DIR}/generate_app_localizations.py ${NIMBARA_L10N_MESSAGES}
    COMMENT "Checking message files and generating AppLocalizations"
    VERBATIM)

target_sources(nimbara_core PRIVATE
    ${NIMBARA_L10N_OUT}/app_localizations.h ${NIMBARA_L10N_OUT}/app_localizations.cpp)
