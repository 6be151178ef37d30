# Sprites and sprite lists: stored objects of the data layer, drawn on the
# software display and its 3D device; display failures raise the DirectX
# error family.
target_link_libraries(ost_gfx PUBLIC ost_data ost_platform_display ost_dxerror)
