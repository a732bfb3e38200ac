# Shared build rules: warnings, sanitizers and the engine's library group.

add_library(morvek_flags INTERFACE)
target_include_directories(morvek_flags INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(morvek_flags INTERFACE -Wall -Wextra -Wformat=2 -Wno-missing-field-initializers)
# No fused multiply-adds: float results must be the same in every build (the physics replay
# compares release and sanitizer runs against one dump).
target_compile_options(morvek_flags INTERFACE -ffp-contract=off)
if(MORVEK_WERROR)
    target_compile_options(morvek_flags INTERFACE -Werror)
endif()
if(MORVEK_SANITIZE)
    target_compile_options(morvek_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
    target_link_options(morvek_flags INTERFACE -fsanitize=address,undefined)
endif()
if(MORVEK_TSAN)
    target_compile_options(morvek_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(morvek_flags INTERFACE -fsanitize=thread)
endif()
if(MORVEK_FUZZ)
    # Every sanitizer report ends the run, so the fuzzer keeps the input and exits non-zero.
    target_compile_options(morvek_flags INTERFACE -fsanitize=address,undefined,fuzzer-no-link
                                                  -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(morvek_flags INTERFACE -fsanitize=address,undefined)
endif()

# A library made of every .cpp in the given folders (not recursive).
function(morvek_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINKS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
        list(APPEND sources ${found})
    endforeach()
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${CMAKE_SOURCE_DIR}/${ex}")
    endforeach()
    if(NOT sources)
        # A subsystem with no code yet still takes part in the link group.
        set(sources ${CMAKE_BINARY_DIR}/empty_library.cpp)
        file(WRITE ${sources} "")
    endif()
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC morvek_flags ${ARG_LINKS})
endfunction()

# Link the whole engine with one renderer ("soft" or "gl"), and any further libraries that call
# into it (given after the renderer). The subsystems call each other in both directions, so the
# archives are searched as one group.
function(morvek_link_engine target renderer)
    string(REPLACE ";" "," extra "${ARGN}")
    if(extra)
        set(extra ",${extra}")
    endif()
    target_link_libraries(${target} PRIVATE
        "$<LINK_GROUP:RESCAN,morvek_core,morvek_server,morvek_net,morvek_protocol,morvek_client,morvek_render,morvek_devices,morvek_platform,morvek_${renderer}${extra}>"
        SDL2::SDL2 OpenGL::GL ${MORVEK_LAME_LIBRARY} Threads::Threads morvek_flags)
endfunction()
