# Fonts and coloured text: stored objects of the data layer, drawn into the
# software display's surfaces.
target_link_libraries(ost_gfx PUBLIC ost_data ost_platform_display)
