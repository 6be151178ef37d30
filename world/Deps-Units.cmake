# Units, areas and merchants read the game-wide data and draw its sprites.
target_link_libraries(ost_world PUBLIC ost_data2 ost_gfx ost_data)
