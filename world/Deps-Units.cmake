# Units, areas and merchants read the game-wide data and draw its sprites.
target_link_libraries(ost_world PUBLIC ost_data2 ost_gfx ost_data)
# The prototypes of engine/Data2 hold the world's statistics blocks, so the two
# static libraries depend on each other: the linker scans them more than once.
set_property(TARGET ost_world PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
