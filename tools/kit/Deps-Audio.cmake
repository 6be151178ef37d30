# The sound writers use the game's own audio streams.
target_link_libraries(ost_kit PUBLIC ost_astreams)
