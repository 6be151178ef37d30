target_link_libraries(datakit PRIVATE ost_data)
