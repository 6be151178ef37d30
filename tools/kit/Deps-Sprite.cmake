# The sprite writers import PNG pictures with libpng.
find_package(PNG REQUIRED)
target_link_libraries(ost_kit PUBLIC PNG::PNG)
