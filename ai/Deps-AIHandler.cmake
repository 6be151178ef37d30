# The computer players read the world and post commands through its players;
# the world's players own their AI handler, so the two libraries need each other.
target_link_libraries(ost_ai PUBLIC ost_world)
