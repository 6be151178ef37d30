# The scenario writer and the game-data session load the game-wide data over
# the game's software display.
target_link_libraries(ost_kit PUBLIC ost_d3dframe ost_gfx)
