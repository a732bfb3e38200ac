# The sample game's program, assembled from sample/progs/*.pasm: the definitions first, then the
# rest in name order.
file(GLOB progs_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/progs/*.pasm)
list(SORT progs_sources)
list(REMOVE_ITEM progs_sources ${CMAKE_CURRENT_SOURCE_DIR}/progs/defs.pasm)
list(PREPEND progs_sources ${CMAKE_CURRENT_SOURCE_DIR}/progs/defs.pasm)
set(progs_output ${CMAKE_CURRENT_BINARY_DIR}/progs.dat)
add_custom_command(OUTPUT ${progs_output}
    COMMAND progs_asm ${progs_sources} -o ${progs_output}
    DEPENDS progs_asm ${progs_sources}
    COMMENT "Assembling the sample game program")
add_custom_target(sample_progs DEPENDS ${progs_output})
morvek_sample_file(${progs_output} progs.dat DEPENDS sample_progs)
