# check, info and export read backgrounds and doodle prototypes with the world's readers.
target_link_libraries(datakit PRIVATE ost_world)
