# Fonts and coloured text: stored objects of the data layer.
target_link_libraries(ost_gfx PUBLIC ost_data)
