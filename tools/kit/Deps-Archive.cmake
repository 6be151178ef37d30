target_link_libraries(ost_kit PUBLIC ost_data)
