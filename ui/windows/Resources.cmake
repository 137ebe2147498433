# The Windows program's resources: the icon (drawn from the desktop icon's SVG), the manifest and
# the version, whose numbers come from the release tag in engine/Release.cpp (v20170506 is
# 2017.5.6.0), so that a release changes the tag in one place.
enable_language(RC)

file(STRINGS ${PROJECT_SOURCE_DIR}/engine/Release.cpp ORLAPEN_RELEASE_LINE
     REGEX "^const char RELEASE_TAG\\[\\] = \"v[0-9]+\";")
if(NOT ORLAPEN_RELEASE_LINE MATCHES "\"(v([0-9][0-9][0-9][0-9])([0-9][0-9])([0-9][0-9]))\"")
    message(FATAL_ERROR "engine/Release.cpp: no RELEASE_TAG of the form v and eight digits")
endif()
set(ORLAPEN_RELEASE_TAG ${CMAKE_MATCH_1})
set_property(GLOBAL PROPERTY ORLAPEN_RELEASE_TAG ${ORLAPEN_RELEASE_TAG})
# Without leading zeros: resource compilers read 05 as octal.
math(EXPR month "${CMAKE_MATCH_3}")
math(EXPR day "${CMAKE_MATCH_4}")
set(ORLAPEN_FILE_VERSION_DOTS "${CMAKE_MATCH_2}.${month}.${day}.0")
set(ORLAPEN_FILE_VERSION_COMMAS "${CMAKE_MATCH_2},${month},${day},0")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/engine/Release.cpp)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(ORLAPEN_ICON_SVG ${PROJECT_SOURCE_DIR}/data/icons/org.orlapen.Orlapen.svg)
set(ORLAPEN_ICO ${CMAKE_CURRENT_BINARY_DIR}/orlapen.ico)
set(icon_pngs)
foreach(size 16 20 24 32 40 48 64 256)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icon/${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icon
        COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${ORLAPEN_ICON_SVG}
        DEPENDS ${ORLAPEN_ICON_SVG} VERBATIM)
    list(APPEND icon_pngs ${png})
endforeach()
# Sizes up to 48 as bitmaps (Windows 7 draws only those), 64 and 256 PNG-compressed.
add_custom_command(OUTPUT ${ORLAPEN_ICO}
    COMMAND ${ICOTOOL} --create --output=${ORLAPEN_ICO}
        ${CMAKE_CURRENT_BINARY_DIR}/icon/16.png ${CMAKE_CURRENT_BINARY_DIR}/icon/20.png
        ${CMAKE_CURRENT_BINARY_DIR}/icon/24.png ${CMAKE_CURRENT_BINARY_DIR}/icon/32.png
        ${CMAKE_CURRENT_BINARY_DIR}/icon/40.png ${CMAKE_CURRENT_BINARY_DIR}/icon/48.png
        --raw=${CMAKE_CURRENT_BINARY_DIR}/icon/64.png --raw=${CMAKE_CURRENT_BINARY_DIR}/icon/256.png
    DEPENDS ${icon_pngs} VERBATIM)

set(ORLAPEN_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/orlapen.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orlapen.manifest.in ${ORLAPEN_MANIFEST} @ONLY)
set(ORLAPEN_RC ${CMAKE_CURRENT_BINARY_DIR}/orlapen.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orlapen.rc.in ${ORLAPEN_RC} @ONLY)
# The icon is made by a rule of this directory: programs elsewhere (the tests' loopback build) wait
# for it through this target. The script's path reaches them through a global property.
add_custom_target(orlapen_windows_resources DEPENDS ${ORLAPEN_ICO} ${ORLAPEN_MANIFEST})
set_property(GLOBAL PROPERTY ORLAPEN_WINDOWS_RC ${ORLAPEN_RC})

# orlapen_add_windows_resources(TARGET): the icon, the manifest and the version in TARGET's file.
function(orlapen_add_windows_resources target)
    get_property(rc GLOBAL PROPERTY ORLAPEN_WINDOWS_RC)
    get_filename_component(dir ${rc} DIRECTORY)
    target_sources(${target} PRIVATE ${rc})
    # Source properties belong to a directory: set here for the directory of each program.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${dir}/orlapen.ico;${dir}/orlapen.manifest")
    add_dependencies(${target} orlapen_windows_resources)
    # mingw-w64's libuuid.a and liboleacc.a both define IID_IAccessible, which wxWidgets uses. The
    # link line has oleacc first; a later object from libuuid (the GUIDs of the known folders)
    # then brings a second copy. Taking libuuid's object up front, for that very symbol, leaves
    # oleacc's copy out.
    target_link_options(${target} PRIVATE -Wl,--undefined=IID_IAccessible)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    set_target_properties(${target} PROPERTIES LINK_LIBRARIES "uuid;${libraries}")
endfunction()

# orlapen_strip_windows_program(TARGET): the program users download carries no debugging
# information (two thirds of its size); that goes to TARGET.debug beside it, which gdb finds
# through the link the program keeps to it.
function(orlapen_strip_windows_program target)
    set(objcopy ${ORLAPEN_MINGW_TRIPLE}-objcopy)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${objcopy} --strip-debug --strip-unneeded
            --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()
