# Map objects draw sprites of the scenario's and the game-wide sprite lists and
# play sounds of the game-wide banks through the sound framework.
target_link_libraries(ost_world PUBLIC ost_gfx ost_data2 ost_dsframe ost_astreams ost_data)
# The scenario makes its weather surface through the display framework.
target_link_libraries(ost_world PUBLIC ost_d3dframe)
