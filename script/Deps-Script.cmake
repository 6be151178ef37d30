# The interpreters run on the world's scenario (units, groups, cities, areas,
# global variables); the world's checks and conversations derive from the
# script core, so the two static libraries need each other.
target_link_libraries(ost_script PUBLIC ost_world ost_dpframe)
