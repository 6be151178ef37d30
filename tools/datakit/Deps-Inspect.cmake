# check, info and export read every data format with the engine's readers and
# load sprites and fonts on the software display (PNG output through ost_kit).
target_link_libraries(datakit PRIVATE ost_gfx ost_data2 ost_astreams ost_d3dframe)
