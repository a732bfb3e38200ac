# The sample maps: each sample/maps/<name>.box is compiled by boxmap, with the sample palette for
# its textures, into maps/<name>.bsp.
set(map_palette ${CMAKE_BINARY_DIR}/sample_art/gfx/palette.lmp)
set(map_dir ${CMAKE_CURRENT_BINARY_DIR}/maps)
file(GLOB map_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/maps/*.box)
foreach(src IN LISTS map_sources)
    get_filename_component(name ${src} NAME_WE)
    set(out ${map_dir}/${name}.bsp)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${map_dir}
        COMMAND boxmap -q -palette ${map_palette} ${src} ${out}
        DEPENDS boxmap ${src} ${map_palette} sample_art
        COMMENT "Compiling the sample map ${name}")
    add_custom_target(sample_map_${name} DEPENDS ${out})
    morvek_sample_file(${out} maps/${name}.bsp DEPENDS sample_map_${name})
endforeach()
