# The headless core (reader, catalogue, dictionary, conversion, file formats,
# update lists) must not link Qt Gui or Widgets, however indirectly, and each
# core folder includes only the folders its rule allows. The link closure of
# each core target and the includes of each folder are worked out at
# configure time; the check-layers target and two tests fail when one breaks
# its rule.

function(_corvane_link_closure target)
    get_property(seen GLOBAL PROPERTY _CORVANE_CLOSURE)
    if(target IN_LIST seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY _CORVANE_CLOSURE ${target})
    if(NOT TARGET ${target})
        return()
    endif()
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND links ${direct})
        endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
        list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(link MATCHES "^\\$<" OR link STREQUAL "")
            continue()
        endif()
        _corvane_link_closure(${link})
    endforeach()
endfunction()

function(corvane_check_layers)
    cmake_parse_arguments(ARG "" "" "CORE;FORBIDDEN" ${ARGN})
    set(report "")
    foreach(target IN LISTS ARG_CORE)
        set_property(GLOBAL PROPERTY _CORVANE_CLOSURE "")
        _corvane_link_closure(${target})
        get_property(closure GLOBAL PROPERTY _CORVANE_CLOSURE)
        foreach(forbidden IN LISTS ARG_FORBIDDEN)
            if(forbidden IN_LIST closure)
                string(APPEND report "${target} links ${forbidden}\n")
            endif()
        endforeach()
    endforeach()
    set(file "${CMAKE_BINARY_DIR}/layer-check.txt")
    file(WRITE "${file}" "${report}")
    set(links -DREPORT=${file} "-DFAILURE=The headless core links a GUI library"
        "-DSUCCESS=The headless core links no Qt Gui or Widgets")
    set(includes -DREPORT=${CMAKE_BINARY_DIR}/include-check.txt
        "-DFAILURE=A core folder includes a folder its rule does not allow"
        "-DSUCCESS=Every core folder includes only what its rule allows")
    add_custom_target(check-layers
        COMMAND ${CMAKE_COMMAND} ${links} -P ${CMAKE_SOURCE_DIR}/cmake/ReportLayers.cmake
        COMMAND ${CMAKE_COMMAND} ${includes} -P ${CMAKE_SOURCE_DIR}/cmake/ReportLayers.cmake
        COMMENT "Checking the headless core's links and includes")
    if(CORVANE_TESTS)
        add_test(NAME Layers.CoreLinksNoGui
            COMMAND ${CMAKE_COMMAND} ${links} -P ${CMAKE_SOURCE_DIR}/cmake/ReportLayers.cmake)
        add_test(NAME Layers.FoldersIncludeOnlyWhatTheirRuleAllows
            COMMAND ${CMAKE_COMMAND} ${includes} -P ${CMAKE_SOURCE_DIR}/cmake/ReportLayers.cmake)
    endif()
endfunction()

# RULES is a list of FOLDER=ALLOWED,ALLOWED... (ALLOWED empty for none): a
# source of FOLDER may include headers of its own folder and of the allowed
# folders only, among the project's folders (platform/*, common/*,
# dcmreader, corvane/*). Run before corvane_check_layers, which reports it.
function(corvane_check_includes)
    cmake_parse_arguments(ARG "" "" "RULES" ${ARGN})
    set(report "")
    foreach(rule IN LISTS ARG_RULES)
        string(REPLACE "=" ";" parts "${rule}")
        list(GET parts 0 folder)
        list(LENGTH parts count)
        set(allowed "")
        if(count GREATER 1)
            list(GET parts 1 allowedText)
            string(REPLACE "," ";" allowed "${allowedText}")
        endif()
        file(GLOB sources "${CMAKE_SOURCE_DIR}/${folder}/*.h" "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
        foreach(source IN LISTS sources)
            file(STRINGS "${source}" lines REGEX "^#include \"")
            foreach(line IN LISTS lines)
                set(included "")
                if(line MATCHES "^#include \"(dcmreader)/")
                    set(included "${CMAKE_MATCH_1}")
                elseif(line MATCHES "^#include \"((platform|common|corvane)/[a-z_]+)/")
                    set(included "${CMAKE_MATCH_1}")
                endif()
                if(included)
                    if(NOT included STREQUAL folder AND NOT included IN_LIST allowed)
                        file(RELATIVE_PATH name "${CMAKE_SOURCE_DIR}" "${source}")
                        string(APPEND report "${name} includes ${included}\n")
                    endif()
                endif()
            endforeach()
        endforeach()
    endforeach()
    file(WRITE "${CMAKE_BINARY_DIR}/include-check.txt" "${report}")
endfunction()
