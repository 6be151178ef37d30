# The toolkit reads the application's clock, mouse and modal loop, draws the
# cursor sprite and keeps its windows in the data layer's lists.
target_link_libraries(ost_dxwin PUBLIC ost_dxapp ost_gfx ost_data ost_platform_display ost_platform_window)
