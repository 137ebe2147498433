# The setup program beside the Windows programs: build-windows/orlapen-setup-<tag>.exe, made with
# NSIS (orlapen-setup.nsi) around the two programs, after Resources.cmake has read the tag. The command
# that makes it, build-windows/make-setup.sh, is also the release's (docs/releasing.md).
find_program(MAKENSIS makensis REQUIRED)
set(ORLAPEN_SETUP ${CMAKE_BINARY_DIR}/orlapen-setup-${ORLAPEN_RELEASE_TAG}.exe)
set(ORLAPEN_MAKE_SETUP ${CMAKE_BINARY_DIR}/make-setup.sh)
# The setup program is of the programs' own architecture.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(ORLAPEN_NSIS_TARGET x86-unicode)
else()
    set(ORLAPEN_NSIS_TARGET amd64-unicode)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/make-setup.sh.in ${ORLAPEN_MAKE_SETUP} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
add_custom_command(OUTPUT ${ORLAPEN_SETUP}
    COMMAND sh ${ORLAPEN_MAKE_SETUP} $<TARGET_FILE:orlapen> $<TARGET_FILE:orlapen-cli> ${ORLAPEN_SETUP}
    DEPENDS orlapen orlapen-cli ${ORLAPEN_MAKE_SETUP} ${CMAKE_CURRENT_LIST_DIR}/orlapen-setup.nsi ${ORLAPEN_ICO}
    COMMENT "Making the setup program ${ORLAPEN_SETUP}" VERBATIM)
add_custom_target(orlapen-setup ALL DEPENDS ${ORLAPEN_SETUP})
# For the tests: $<TARGET_PROPERTY:orlapen-setup,SETUP_FILE> and MAKE_SETUP.
set_target_properties(orlapen-setup PROPERTIES SETUP_FILE ${ORLAPEN_SETUP} MAKE_SETUP ${ORLAPEN_MAKE_SETUP})
