# Start-up and game-wide data: sprite lists, fonts, sound banks and archives.
target_link_libraries(ost_data2 PUBLIC ost_gfx ost_astreams ost_base)
