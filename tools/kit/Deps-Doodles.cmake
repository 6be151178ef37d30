# Doodle prototypes are records of the world.
target_link_libraries(ost_kit PUBLIC ost_world)
