# The sample game's alias models and sprites, built by makemodels from simple shapes, with the
# sample palette for their skins.
set(model_names
    progs/player.mdl progs/walker.mdl progs/v_blaster.mdl progs/v_launcher.mdl progs/orb.mdl
    progs/bolt.mdl progs/bolt2.mdl progs/bolt3.mdl progs/beam.mdl
    progs/flame.mdl progs/flame2.mdl progs/spark.spr)
set(model_dir ${CMAKE_CURRENT_BINARY_DIR}/models)
set(model_outputs)
foreach(name IN LISTS model_names)
    list(APPEND model_outputs ${model_dir}/${name})
endforeach()
add_custom_command(OUTPUT ${model_outputs}
    COMMAND makemodels -palette ${CMAKE_BINARY_DIR}/sample_art/gfx/palette.lmp ${model_dir}
    DEPENDS makemodels ${CMAKE_BINARY_DIR}/sample_art/gfx/palette.lmp sample_art
    COMMENT "Building the sample game's models")
add_custom_target(sample_models DEPENDS ${model_outputs})
foreach(name IN LISTS model_names)
    morvek_sample_file(${model_dir}/${name} ${name} DEPENDS sample_models)
endforeach()
