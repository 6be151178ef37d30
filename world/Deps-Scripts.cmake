# Checks and conversations are script objects: the interpreters live in script/.
target_link_libraries(ost_world PUBLIC ost_script)
