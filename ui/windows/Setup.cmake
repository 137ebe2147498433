# The setup program beside the Windows programs: build-windows/orlapen-setup-<tag>.exe, made with
# NSIS (orlapen-setup.nsi) around the program, after Resources.cmake has read the tag.
find_program(MAKENSIS makensis REQUIRED)
set(ORLAPEN_SETUP ${CMAKE_BINARY_DIR}/orlapen-setup-${ORLAPEN_RELEASE_TAG}.exe)
add_custom_command(OUTPUT ${ORLAPEN_SETUP}
    COMMAND ${MAKENSIS} -V2 -DPROGRAM=$<TARGET_FILE:orlapen> -DTAG=${ORLAPEN_RELEASE_TAG}
        -DVERSION=${ORLAPEN_FILE_VERSION_DOTS} -DICON=${ORLAPEN_ICO} -DOUTFILE=${ORLAPEN_SETUP}
        ${CMAKE_CURRENT_LIST_DIR}/orlapen-setup.nsi
    DEPENDS orlapen ${CMAKE_CURRENT_LIST_DIR}/orlapen-setup.nsi ${ORLAPEN_ICO}
    COMMENT "Making the setup program ${ORLAPEN_SETUP}" VERBATIM)
add_custom_target(orlapen-setup ALL DEPENDS ${ORLAPEN_SETUP})
# For the tests: $<TARGET_PROPERTY:orlapen-setup,SETUP_FILE>.
set_target_properties(orlapen-setup PROPERTIES SETUP_FILE ${ORLAPEN_SETUP})
