# Spell animations draw sprites of the game-wide spell list, which a map cast
# prepares on a worker thread.
target_link_libraries(ost_rules PUBLIC ost_gfx ost_athread)
