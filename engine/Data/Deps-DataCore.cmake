target_link_libraries(ost_data PUBLIC ost_base)
