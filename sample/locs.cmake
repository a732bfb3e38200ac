# The sample maps' location files: sample/locs/<map>.loc names the map's places for the chat
# macros %l and %d.
file(GLOB loc_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/locs/*.loc)
foreach(src IN LISTS loc_sources)
    get_filename_component(name ${src} NAME)
    morvek_sample_file(${src} locs/${name})
endforeach()
