# The network transport runs over our session layer and keeps its lists in the data containers.
target_link_libraries(ost_dpframe PUBLIC ost_platform_net ost_data)
