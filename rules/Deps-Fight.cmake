# The fight engine runs on the world's units and groups and reads the
# game-wide spell and unit prototypes.
target_link_libraries(ost_rules PUBLIC ost_world ost_data2 ost_dpframe)
