// Entity fragments: static entities linked into every world leaf their boxes touch, so the world
// walk finds them through the leaves it sees.
#pragma once

struct entity_frag_t;
struct scene_entity_t;

// Links the entity into the world's leaves and sets its split_node (the first node whose plane
// cuts its box, or the first leaf). Nothing for an entity without a model or for the world.
void R_LinkEntityFragments(scene_entity_t* entity);
// Gives all its fragments back to the free list.
void R_UnlinkEntityFragments(scene_entity_t* entity);
// Adds the entities of a visible leaf's fragments to the frame's render list, each once a frame.
void R_StoreEfrags(entity_frag_t* fragments);
